// Commands on single phrases: create (one, or a batch in one transaction),
// list, search, edit, move, copy, delete.

#include <optional>
#include <string>
#include <unordered_map>

#include "database/queries.h"
#include "library/command_support.h"
#include "library/commands.h"
#include "library/like_pattern.h"
#include "records/backup_file.h"
#include "records/json_value.h"
#include "records/timestamp.h"
#include "records/phrase.h"
#include "records/uuid.h"

namespace pellorin::library {
namespace {

using records::Phrase;

constexpr std::string_view kNoSuchPhrase = "短语不存在";

// The phrases `read` hands over, as one compact JSON array.
template <class Read>
Answer phrases_answer(Read&& read) {
  std::string out;
  out.reserve(kLargeAnswerReserve);
  PELLORIN_TRY_VOID(append_phrases_json(out, std::forward<Read>(read)));
  return out;
}

// A new live phrase of the user under a new id at `sort_order`, created and
// changed `now` and waiting for sync; created, copied and imported phrases all
// start as this.
Phrase new_phrase(std::string user_id, std::string text, std::optional<std::string> title,
                  std::optional<std::string> title_color, std::string group_id,
                  std::optional<std::string> hotkey, int32_t sort_order, records::Timestamp now) {
  Phrase phrase;
  phrase.id = records::new_uuid_v4();
  phrase.user_id = std::move(user_id);
  phrase.text = std::move(text);
  phrase.title = std::move(title);
  phrase.title_color = std::move(title_color);
  phrase.group_id = std::move(group_id);
  phrase.hotkey = std::move(hotkey);
  phrase.sort_order = sort_order;
  phrase.is_deleted = 0;
  phrase.is_dirty = 1;
  phrase.created_at = now;
  phrase.updated_at = now;
  return phrase;
}

// The fields of one new phrase as the call (or one row of a batch) gives them.
struct PhraseFields {
  std::string text;
  std::optional<std::string> title;
  std::optional<std::string> title_color;
  std::string group_id;
  std::optional<std::string> hotkey;
};

Result<PhraseFields> phrase_fields(const dispatch::CallArgs& args) {
  PhraseFields f;
  PELLORIN_TRY(f.text, args.text("text"));
  PELLORIN_TRY(f.title, args.optional_text("title"));
  PELLORIN_TRY(f.title_color, args.optional_text("title_color"));
  PELLORIN_TRY(f.group_id, args.text("group_id"));
  PELLORIN_TRY(f.hotkey, args.optional_text("hotkey"));
  return f;
}

Answer create_phrase(CallContext& ctx) {
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string user_id, ctx.args.user_id_or_guest());
  PELLORIN_TRY(PhraseFields f, phrase_fields(ctx.args));
  const records::Timestamp now = records::now();
  PELLORIN_TRY(int32_t sort_order, database::next_phrase_sort_order(*db, f.group_id, user_id));
  Phrase phrase = new_phrase(std::move(user_id), std::move(f.text), std::move(f.title), std::move(f.title_color),
                             std::move(f.group_id), std::move(f.hotkey), sort_order, now);
  PELLORIN_TRY_VOID(database::insert_phrase(*db, phrase));
  return json_answer(phrase, records::phrase_to_json);
}

// The answer of create_phrases with "brief": what the caller does not already
// hold of each stored row, {"user_id", "created_at" (also the rows'
// updated_at), "rows": [{"id", "sort_order"} or {"error"}, ...]}. Every other
// field of a stored row is the one the caller sent, or the start of every new
// phrase (live, not deleted, waiting for sync). An import of thousands of rows
// sends a fifth of the bytes back that way.
class BriefBatchAnswer {
 public:
  BriefBatchAnswer(const std::string& user_id, records::Timestamp now) : out_("{\"user_id\":") {
    json::write_string(user_id, out_);
    out_ += ",\"created_at\":\"";
    records::append_json_timestamp_text(now, out_);
    out_ += "\",\"rows\":[";
  }
  void add_row(const Phrase& phrase) {
    open_entry();
    out_ += "{\"id\":";
    json::write_string(phrase.id, out_);
    out_ += ",\"sort_order\":";
    out_ += std::to_string(phrase.sort_order);
    out_ += '}';
  }
  void add_error(std::string_view text) {
    open_entry();
    out_ += "{\"error\":";
    json::write_string(text, out_);
    out_ += '}';
  }
  std::string finish() && {
    out_ += "]}";
    return std::move(out_);
  }

 private:
  void open_entry() {
    if (!first_) out_ += ',';
    first_ = false;
  }
  std::string out_;
  bool first_ = true;
};

// A row of create_phrases that names a phrase entry of the open backup,
// {"entry": its index, "group_id"}, as create_phrase takes it: the entry's
// text, and its title, title colour and hotkey with an empty one (null, "" or
// none) as null, which is what the import would send of the entry.
Result<json::Value> backup_row(const records::BackupFile& file, const json::Value& row) {
  constexpr std::string_view kShape = "invalid row: expected {\"entry\": the index of a phrase of the backup, \"group_id\"}";
  const json::Value* index = row.is_object() ? row.find("entry") : nullptr;
  if (index == nullptr || !index->is_uint()) return fail(std::string(kShape));
  auto entry_text = file.phrase_json(index->as_uint());
  if (!entry_text) return fail(std::string(kShape));
  PELLORIN_TRY(json::Value entry, json::parse(*entry_text));
  json::Object fields;
  if (entry.is_object()) {
    if (const json::Value* text = entry.find("text")) fields["text"] = *text;
    for (std::string_view key : {"title", "title_color", "hotkey"}) {
      const json::Value* v = entry.find(key);
      const bool empty = v == nullptr || v->is_null() || (v->is_string() && v->as_string().empty());
      fields[std::string(key)] = empty ? json::Value(nullptr) : *v;
    }
  }
  if (const json::Value* group = row.find("group_id")) fields["group_id"] = *group;
  return json::Value(std::move(fields));
}

// Creates the rows of `phrases` (each as create_phrase takes it) in one write
// transaction, each at the end of its group in row order, and answers one
// entry per row in row order: {"phrase": the stored record} or {"error": the
// text that create_phrase would have answered}; with "brief": true the answer
// of BriefBatchAnswer. With "backup" (the number read_backup answered), each
// row names a phrase entry of that backup and its group (backup_row), so that
// an import's rows need not cross back from the page; a backup no longer open
// fails the call. A row that fails leaves the others standing. When the
// transaction itself is lost or cannot commit, nothing of the call is stored
// and the call fails with that text.
Answer create_phrases(CallContext& ctx) {
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string user_id, ctx.args.user_id_or_guest());
  PELLORIN_TRY(const json::Value* rows, ctx.args.required("phrases"));
  if (!rows->is_array()) return ctx.args.wrap("phrases", "invalid type: " + json::describe(*rows) + ", expected a sequence");
  PELLORIN_TRY(const json::Value* brief_arg, ctx.args.optional("brief"));
  if (brief_arg != nullptr && !brief_arg->is_null() && !brief_arg->is_bool()) {
    return ctx.args.wrap("brief", "invalid type: " + json::describe(*brief_arg) + ", expected a boolean");
  }
  const bool brief = brief_arg != nullptr && brief_arg->is_bool() && brief_arg->as_bool();
  PELLORIN_TRY(const json::Value* backup_arg, ctx.args.optional("backup"));
  std::shared_ptr<const records::BackupFile> backup;
  if (backup_arg != nullptr && !backup_arg->is_null()) {
    if (!backup_arg->is_uint()) {
      return ctx.args.wrap("backup", "invalid type: " + json::describe(*backup_arg) + ", expected a whole number");
    }
    backup = records::open_backup().find(backup_arg->as_uint());
    if (!backup) return fail(std::string(records::kBackupGone));
  }

  PELLORIN_TRY(auto tx, db->begin_write());
  PELLORIN_TRY(auto insert, database::PhraseInsert::prepare(*tx));
  const records::Timestamp now = records::now();
  std::unordered_map<std::string, int32_t> next_order;  // by group id
  BatchAnswer answer;
  BriefBatchAnswer brief_answer(user_id, now);
  auto add_error = [&](std::string_view text) {
    if (brief) brief_answer.add_error(text);
    else answer.add_error(text);
  };

  for (const json::Value& given : rows->as_array()) {
    json::Value row = given;
    if (backup) {
      auto from_file = backup_row(*backup, given);
      if (!from_file.ok()) {
        add_error(from_file.error());
        continue;
      }
      row = std::move(from_file).value();
    }
    const dispatch::CallArgs row_args(ctx.args.command(), std::move(row));
    auto fields = phrase_fields(row_args);
    if (!fields.ok()) {
      add_error(fields.error());
      continue;
    }
    PhraseFields& f = fields.value();
    auto order = next_order.find(f.group_id);
    if (order == next_order.end()) {
      auto first_order = database::next_phrase_sort_order(*tx, f.group_id, user_id);
      if (!first_order.ok()) {
        if (!tx->in_transaction()) return first_order.failure();
        add_error(first_order.error());
        continue;
      }
      order = next_order.emplace(f.group_id, first_order.value()).first;
    }
    Phrase phrase = new_phrase(user_id, std::move(f.text), std::move(f.title), std::move(f.title_color),
                               std::move(f.group_id), std::move(f.hotkey), order->second, now);
    auto inserted = insert.run(phrase);
    if (!inserted.ok()) {
      // A refused row (its group unknown) undoes only its own statement; an
      // error that ends the transaction (a full disk) ends the call.
      if (!tx->in_transaction()) return inserted.failure();
      add_error(inserted.error());
      continue;
    }
    ++order->second;
    if (brief) brief_answer.add_row(phrase);
    else answer.add_record("phrase", [&](std::string& out) { records::phrase_to_json(phrase, out); });
  }
  PELLORIN_TRY_VOID(tx.commit());
  return brief ? std::move(brief_answer).finish() : std::move(answer).finish();
}

Answer move_phrase_to_group(CallContext& ctx) {
  const auto& args = ctx.args;
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string user_id, args.user_id_or_guest());
  PELLORIN_TRY(std::string phrase_id, args.text("phrase_id"));
  PELLORIN_TRY(std::string new_group_id, args.text("new_group_id"));
  PELLORIN_TRY_VOID(db->execute(
      "UPDATE phrases SET group_id = ?, is_dirty = 1, updated_at = ? WHERE id = ? AND user_id = ?",
      {new_group_id, records::now(), phrase_id, user_id}));
  return null_answer();
}

Answer get_all_phrases(CallContext& ctx) {
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string user_id, ctx.args.user_id_or_guest());
  return phrases_answer([&](auto& each) { return database::for_each_phrase(*db, user_id, each); });
}

Answer get_phrases_by_group(CallContext& ctx) {
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string user_id, ctx.args.user_id_or_guest());
  PELLORIN_TRY(std::string group_id, ctx.args.text("group_id"));
  return phrases_answer([&](auto& each) {
    return db->for_each_as<Phrase>(
        "SELECT id, user_id, text, title, title_color, group_id, hotkey, sort_order, "
        "is_deleted, deleted_at, is_dirty, created_at, updated_at FROM phrases "
        "WHERE group_id = ? AND user_id = ? AND is_deleted = 0 "
        "ORDER BY sort_order, updated_at DESC",
        {group_id, user_id}, records::phrase_from_row, each);
  });
}

// The query is found literally: its "%", "_" and "\" match only themselves.
Answer search_phrases(CallContext& ctx) {
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string user_id, ctx.args.user_id_or_guest());
  PELLORIN_TRY(std::string query, ctx.args.text("query"));
  constexpr std::string_view kColumns =
      "SELECT id, user_id, text, title, title_color, group_id, hotkey, sort_order, "
      "is_deleted, deleted_at, is_dirty, created_at, updated_at FROM phrases "
      "WHERE user_id = ? AND is_deleted = 0 ";
  constexpr std::string_view kOrder = "ORDER BY sort_order, updated_at DESC";
  if (query.find('\0') != std::string::npos) {
    // LIKE reads its pattern only up to a NUL, so "a\0b" would be "%a" and
    // "\0" alone "%", which finds every phrase. instr and lower work on all the
    // bytes and fold the same ASCII letters that LIKE does, so such a query is
    // matched whole, like any other.
    const std::string sql = std::string(kColumns) +
                            "AND (instr(lower(text), lower(?)) > 0 OR instr(lower(title), lower(?)) > 0) " +
                            std::string(kOrder);
    return phrases_answer([&](auto& each) {
      return db->for_each_as<Phrase>(sql, {user_id, query, query}, records::phrase_from_row, each);
    });
  }
  const std::string pattern = contains_pattern(query);
  const std::string sql =
      std::string(kColumns) + "AND (text LIKE ? ESCAPE '\\' OR title LIKE ? ESCAPE '\\') " + std::string(kOrder);
  return phrases_answer([&](auto& each) {
    return db->for_each_as<Phrase>(sql, {user_id, pattern, pattern}, records::phrase_from_row, each);
  });
}

// The row is the one with the record's id, whoever owns it; the call's user_id
// is read and takes no part.
Answer update_phrase(CallContext& ctx) {
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY_VOID(ctx.args.optional_text("user_id"));
  PELLORIN_TRY(Phrase phrase, ctx.args.record<Phrase>("phrase", records::phrase_from_value));
  PELLORIN_TRY_VOID(db->execute(
      "UPDATE phrases SET text = ?, title = ?, title_color = ?, group_id = ?, hotkey = ?, "
      "sort_order = ?, is_dirty = 1, updated_at = ? WHERE id = ?",
      {phrase.text, phrase.title, phrase.title_color, phrase.group_id, phrase.hotkey,
       phrase.sort_order, records::now(), phrase.id}));
  return null_answer();
}

// Soft-deletes the rows `update_sql` selects by the argument `key` and the
// user (bound: time, time, the key's text, user): one reading of the clock in
// both deleted_at and updated_at.
Answer soft_delete_phrases(CallContext& ctx, std::string_view key, std::string_view update_sql) {
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string user_id, ctx.args.user_id_or_guest());
  PELLORIN_TRY(std::string id, ctx.args.text(key));
  const records::Timestamp now = records::now();
  PELLORIN_TRY_VOID(db->execute(update_sql, {now, now, id, user_id}));
  return null_answer();
}

// Deleting a deleted phrase stamps it again.
Answer delete_phrase(CallContext& ctx) {
  return soft_delete_phrases(ctx, "phrase_id",
                             "UPDATE phrases SET is_deleted = 1, deleted_at = ?, is_dirty = 1, "
                             "updated_at = ? WHERE id = ? AND user_id = ?");
}

// Phrases deleted before keep their time; the group stays live.
Answer delete_phrases_by_group(CallContext& ctx) {
  return soft_delete_phrases(ctx, "group_id",
                             "UPDATE phrases SET is_deleted = 1, deleted_at = ?, is_dirty = 1, "
                             "updated_at = ? WHERE group_id = ? AND user_id = ? AND is_deleted = 0");
}

// A copy takes text, title and title colour, never the hotkey, and goes to the
// end of the target group.
Answer copy_phrase_to_group(CallContext& ctx) {
  const auto& args = ctx.args;
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string user_id, args.user_id_or_guest());
  PELLORIN_TRY(std::string phrase_id, args.text("phrase_id"));
  PELLORIN_TRY(std::string target_group_id, args.text("target_group_id"));

  PELLORIN_TRY(auto phrases, database::load_phrases(*db, user_id));
  const Phrase* source = nullptr;
  for (const auto& p : phrases) {
    if (p.id == phrase_id) {
      source = &p;
      break;
    }
  }
  if (!source) return fail(std::string(kNoSuchPhrase));
  PELLORIN_TRY(int32_t sort_order, database::next_phrase_sort_order(*db, target_group_id, user_id));

  Phrase copy = new_phrase(user_id, source->text, source->title, source->title_color, std::move(target_group_id),
                           std::nullopt, sort_order, records::now());
  PELLORIN_TRY_VOID(database::insert_phrase(*db, copy));
  return json_answer(copy, records::phrase_to_json);
}

}  // namespace

void register_phrase_commands(CommandTable& table) {
  add_command(table, "create_phrase", create_phrase);
  add_command(table, "create_phrases", create_phrases);
  add_command(table, "move_phrase_to_group", move_phrase_to_group);
  add_command(table, "get_all_phrases", get_all_phrases);
  add_command(table, "get_phrases_by_group", get_phrases_by_group);
  add_command(table, "search_phrases", search_phrases);
  add_command(table, "update_phrase", update_phrase);
  add_command(table, "delete_phrase", delete_phrase);
  add_command(table, "delete_phrases_by_group", delete_phrases_by_group);
  add_command(table, "copy_phrase_to_group", copy_phrase_to_group);
}

}  // namespace pellorin::library
