#include "test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace pellorin::database::testing {

TempDir::TempDir() {
  char pattern[] = "/tmp/pellorin-db-XXXXXX";
  char* made = mkdtemp(pattern);
  EXPECT_NE(made, nullptr);
  path_ = made ? made : "";
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Directories made read-only by a test must be writable again to be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
    if (it->is_directory(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(path_, ignored);
}

Result<Database> open_file(const std::string& path, PoolLimits limits) {
  std::fclose(std::fopen(path.c_str(), "a"));
  return Database::open(path, limits);
}

int64_t scalar(const Database& db, std::string_view sql, Params params) {
  auto row = db.fetch_one(sql, params);
  EXPECT_TRUE(row.ok()) << row.error();
  return row.ok() ? row->column(0).integer : -1;
}

std::string text_scalar(const Database& db, std::string_view sql, Params params) {
  auto row = db.fetch_one(sql, params);
  EXPECT_TRUE(row.ok()) << row.error();
  return row.ok() ? std::string(row->column(0).bytes) : std::string();
}

namespace {

std::string cell_text(const records::RowView& row, int index) {
  records::ColumnValue v = row.column(index);
  switch (v.storage) {
    case records::StorageClass::Null: return "NULL";
    case records::StorageClass::Integer: return std::to_string(v.integer);
    default: return std::string(v.bytes);
  }
}

}  // namespace

std::string dump_schema(const Database& db) {
  std::string out;
  auto objects = db.fetch_all("SELECT type, name, tbl_name FROM sqlite_master ORDER BY rowid");
  EXPECT_TRUE(objects.ok()) << objects.error();
  if (!objects.ok()) return out;
  for (const OwnedRow& object : *objects) {
    std::string type = cell_text(object, 0), name = cell_text(object, 1), table = cell_text(object, 2);
    if (type == "table") {
      out += "table " + name + "\n";
      auto columns = db.fetch_all("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)", {name});
      for (const OwnedRow& c : *columns)
        out += "  column " + cell_text(c, 0) + " " + cell_text(c, 1) + " notnull=" + cell_text(c, 2) +
               " default=" + cell_text(c, 3) + " pk=" + cell_text(c, 4) + "\n";
      auto keys = db.fetch_all(
          "SELECT \"from\", \"table\", \"to\", on_update, on_delete FROM pragma_foreign_key_list(?) "
          "ORDER BY id DESC, seq",
          {name});
      for (const OwnedRow& k : *keys)
        out += "  foreign key " + cell_text(k, 0) + " -> " + cell_text(k, 1) + "(" + cell_text(k, 2) +
               ") on update " + cell_text(k, 3) + " on delete " + cell_text(k, 4) + "\n";
      auto indexes = db.fetch_all(
          "SELECT name, \"unique\", origin FROM pragma_index_list(?) WHERE origin != 'c' ORDER BY name", {name});
      for (const OwnedRow& i : *indexes) {
        out += "  implicit index " + cell_text(i, 0) + " unique=" + cell_text(i, 1) + " origin=" + cell_text(i, 2) +
               " (";
        auto cols = db.fetch_all("SELECT name FROM pragma_index_info(?) ORDER BY seqno", {cell_text(i, 0)});
        for (size_t n = 0; n < cols->size(); ++n) out += (n ? ", " : "") + cell_text((*cols)[n], 0);
        out += ")\n";
      }
    } else if (type == "index" && name.rfind("sqlite_autoindex_", 0) != 0) {
      auto unique = db.fetch_one("SELECT \"unique\" FROM pragma_index_list(?) WHERE name = ?", {table, name});
      out += "index " + name + " on " + table + " unique=" + (unique.ok() ? cell_text(*unique, 0) : "?") + " (";
      auto cols = db.fetch_all("SELECT name FROM pragma_index_info(?) ORDER BY seqno", {name});
      for (size_t n = 0; n < cols->size(); ++n) out += (n ? ", " : "") + cell_text((*cols)[n], 0);
      out += ")\n";
    } else if (type != "index") {
      out += type + " " + name + "\n";
    }
  }
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace pellorin::database::testing
