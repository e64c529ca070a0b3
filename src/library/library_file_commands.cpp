// A user's whole library at once: export it as a value or a file, replace it
// from a value or a file, clear it.

#include <string>

#include "database/queries.h"
#include "library/command_support.h"
#include "library/commands.h"
#include "library/library_file.h"
#include "records/category.h"
#include "records/export_data.h"
#include "records/json_value.h"
#include "records/timestamp.h"

namespace pellorin::library {
namespace {

using records::ExportData;

Answer export_data(CallContext& ctx) {
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string user_id, ctx.args.user_id_or_guest());
  // The export record's compact layout, its phrases written as they are read;
  // like collect_export_data, the lists come from one read transaction and
  // exported_at is read after it.
  std::string out;
  out.reserve(kLargeAnswerReserve);
  out = "{\"phrases\":";
  {
    PELLORIN_TRY(database::Transaction tx, db->begin_read());
    PELLORIN_TRY_VOID(
        append_phrases_json(out, [&](auto& each) { return database::for_each_phrase(*tx, user_id, each); }));
    PELLORIN_TRY(auto groups, database::load_phrase_groups(*tx, user_id));
    PELLORIN_TRY(auto categories, database::load_categories(*tx, user_id));
    PELLORIN_TRY_VOID(tx.commit());
    out += ",\"groups\":";
    records::phrase_groups_to_json(groups, out);
    out += ",\"categories\":";
    records::categories_to_json(categories, out);
  }
  out += ",\"exported_at\":";
  json::write_string(records::json_timestamp_text(records::now()), out);
  out += ",\"version\":";
  json::write_string(records::kExportVersion, out);
  out += '}';
  return out;
}

Answer import_data(CallContext& ctx) {
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string user_id, ctx.args.user_id_or_guest());
  PELLORIN_TRY(ExportData data, ctx.args.record<ExportData>("data", records::export_data_from_value));
  PELLORIN_TRY_VOID(database::replace_user_data(*db, user_id, data));
  return null_answer();
}

// The file is written whole or not at all (write_file_replacing); the database
// is only read, and its snapshot has ended before the file is opened.
Answer export_to_file(CallContext& ctx) {
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string user_id, ctx.args.user_id_or_guest());
  PELLORIN_TRY(std::string file_path, ctx.args.text("file_path"));
  PELLORIN_TRY_VOID(check_absolute_path(file_path));
  PELLORIN_TRY(ExportData data, database::collect_export_data(*db, user_id));
  std::string text;
  records::export_data_to_json_pretty(data, text);
  PELLORIN_TRY_VOID(write_file_replacing(file_path, text));
  return null_answer();
}

// Every failure before the replacement (the file, its UTF-8, its JSON) leaves
// the database untouched; the replacement itself is one transaction.
Answer import_from_file(CallContext& ctx) {
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string user_id, ctx.args.user_id_or_guest());
  PELLORIN_TRY(std::string file_path, ctx.args.text("file_path"));
  PELLORIN_TRY_VOID(check_absolute_path(file_path));
  PELLORIN_TRY(std::string text, read_regular_file(file_path));
  PELLORIN_TRY_VOID(check_utf8(text));
  PELLORIN_TRY(ExportData data, records::export_data_from_json(text));
  PELLORIN_TRY_VOID(database::replace_user_data(*db, user_id, data));
  return null_answer();
}

// The user's categories, groups and phrases go; the user row, the sync status
// and the recent GIFs stay.
Answer clear_user_data(CallContext& ctx) {
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string user_id, ctx.args.user_id_or_guest());
  ExportData empty;
  empty.exported_at = records::now();
  empty.version = std::string(records::kExportVersion);
  PELLORIN_TRY_VOID(database::replace_user_data(*db, user_id, empty));
  return null_answer();
}

}  // namespace

void register_library_file_commands(CommandTable& table) {
  add_command(table, "export_data", export_data);
  add_command(table, "import_data", import_data);
  add_command(table, "export_to_file", export_to_file);
  add_command(table, "import_from_file", import_from_file);
  add_command(table, "clear_user_data", clear_user_data);
}

}  // namespace pellorin::library
