// Statements, rows and connections over the SQLite C API.
#include <sqlite3.h>

#include <algorithm>

#include "database/database.h"
#include "database/errors.h"

namespace pellorin::database {
namespace {

Failure last_error(sqlite3* db) { return sqlite_failure(sqlite3_extended_errcode(db), sqlite3_errmsg(db)); }

bool only_white_space(const char* begin, const char* end) {
  for (const char* p = begin; p < end; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != ';') return false;
  return true;
}

records::StorageClass storage_of(int type) {
  switch (type) {
    case SQLITE_INTEGER: return records::StorageClass::Integer;
    case SQLITE_FLOAT: return records::StorageClass::Real;
    case SQLITE_TEXT: return records::StorageClass::Text;
    case SQLITE_BLOB: return records::StorageClass::Blob;
    default: return records::StorageClass::Null;
  }
}

}  // namespace

// --- rows ---------------------------------------------------------------------

records::ColumnValue OwnedRow::column(int index) const {
  const Cell& cell = cells_[index];
  records::ColumnValue value;
  value.storage = cell.storage;
  value.integer = cell.integer;
  value.real = cell.real;
  value.bytes = cell.bytes;
  return value;
}

OwnedRow OwnedRow::copy_of(const records::RowView& row) {
  OwnedRow out;
  int count = row.column_count();
  out.names_.reserve(count);
  out.cells_.reserve(count);
  for (int i = 0; i < count; ++i) {
    out.names_.emplace_back(row.column_name(i));
    records::ColumnValue value = row.column(i);
    out.cells_.push_back(Cell{value.storage, value.integer, value.real, std::string(value.bytes)});
  }
  return out;
}

int Statement::LiveRow::column_count() const { return sqlite3_data_count(stmt_); }

std::string_view Statement::LiveRow::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? std::string_view(name) : std::string_view();
}

std::optional<int> Statement::LiveRow::column_index(std::string_view name) const {
  const int count = sqlite3_data_count(stmt_);
  if (names_.empty() && count > 0) {
    const int all = sqlite3_column_count(stmt_);
    names_.reserve(static_cast<size_t>(all));
    for (int i = 0; i < all; ++i) names_.push_back(column_name(i));
  }
  const int known = std::min(count, static_cast<int>(names_.size()));
  for (int i = 0; i < known; ++i)
    if (names_[static_cast<size_t>(i)] == name) return i;
  return std::nullopt;
}

records::ColumnValue Statement::LiveRow::column(int index) const {
  records::ColumnValue value;
  value.storage = storage_of(sqlite3_column_type(stmt_, index));
  switch (value.storage) {
    case records::StorageClass::Integer: value.integer = sqlite3_column_int64(stmt_, index); break;
    case records::StorageClass::Real: value.real = sqlite3_column_double(stmt_, index); break;
    case records::StorageClass::Text: {
      auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
      value.bytes = std::string_view(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, index)));
      break;
    }
    case records::StorageClass::Blob: {
      auto* blob = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
      value.bytes = std::string_view(blob ? blob : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, index)));
      break;
    }
    case records::StorageClass::Null: break;
  }
  return value;
}

// --- statements -----------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)), row_(stmt_) {
  other.row_.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    row_.stmt_ = stmt_;
    row_.forget_names();
    other.row_.stmt_ = nullptr;
    other.row_.forget_names();
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Result<void> Statement::bind(int position, const SqlValue& value) {
  int rc;
  if (value.is_null()) {
    rc = sqlite3_bind_null(stmt_, position);
  } else if (value.is_integer()) {
    rc = sqlite3_bind_int64(stmt_, position, value.integer());
  } else {
    // An empty view may carry no pointer; SQLite would read that as NULL.
    std::string_view text = value.text();
    rc = sqlite3_bind_text64(stmt_, position, text.data() ? text.data() : "", text.size(),
                             SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  if (rc != SQLITE_OK) return last_error(db_);
  return ok();
}

Result<void> Statement::bind_all(Params params) {
  int position = 1;
  for (const SqlValue& value : params) PELLORIN_TRY_VOID(bind(position++, value));
  return ok();
}

Result<bool> Statement::step() {
  // A run that begins here may prepare the statement again, which frees the
  // column names the row has kept.
  if (!sqlite3_stmt_busy(stmt_)) row_.forget_names();
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Failure failure = last_error(db_);
  sqlite3_reset(stmt_);
  return failure;
}

OwnedRow Statement::copy_row() const { return OwnedRow::copy_of(row_); }

void Statement::reset() {
  sqlite3_reset(stmt_);
  row_.forget_names();
}

int64_t Statement::changes() const { return sqlite3_changes64(db_); }

// --- connections ----------------------------------------------------------------

Connection::~Connection() { sqlite3_close_v2(db_); }

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail) != SQLITE_OK)
    return last_error(db_);
  Statement statement(db_, stmt);
  if (!stmt) return fail(invalid_data_text("the query holds no statement"));
  if (!only_white_space(tail, sql.data() + sql.size()))
    return fail(invalid_data_text("the query holds more than one statement"));
  return statement;
}

Result<int64_t> Connection::execute(std::string_view sql, Params params) {
  PELLORIN_TRY(Statement stmt, prepare(sql));
  PELLORIN_TRY_VOID(stmt.bind_all(params));
  for (;;) {
    PELLORIN_TRY(bool has_row, stmt.step());
    if (!has_row) break;
  }
  return stmt.changes();
}

Result<std::vector<OwnedRow>> Connection::fetch_all(std::string_view sql, Params params) {
  return fetch_all_as<OwnedRow>(sql, params, [](const records::RowView& row) -> Result<OwnedRow> {
    return OwnedRow::copy_of(row);
  });
}

Result<std::optional<OwnedRow>> Connection::fetch_optional(std::string_view sql, Params params) {
  PELLORIN_TRY(Statement stmt, prepare(sql));
  PELLORIN_TRY_VOID(stmt.bind_all(params));
  PELLORIN_TRY(bool has_row, stmt.step());
  if (!has_row) return std::optional<OwnedRow>();
  return std::optional<OwnedRow>(stmt.copy_row());
}

Result<OwnedRow> Connection::fetch_one(std::string_view sql, Params params) {
  PELLORIN_TRY(std::optional<OwnedRow> row, fetch_optional(sql, params));
  if (!row) return fail(std::string(kRowNotFound));
  return std::move(*row);
}

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

}  // namespace pellorin::database
