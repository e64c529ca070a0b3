#pragma once
// The queries several commands share, and the guest step of the start-up.
// Each takes the pool (or, inside a transaction, its connection) and answers a
// value or the database error text.

#include <cstdint>
#include <functional>
#include <iostream>
#include <ostream>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "database/database.h"
#include "guide_phrases/guide_phrases.h"
#include "records/category.h"
#include "records/export_data.h"
#include "records/phrase.h"
#include "records/timestamp.h"

namespace pellorin::database {

// The user's live categories, by sort_order then name.
Result<std::vector<records::Category>> load_categories(const Database& db, std::string_view user_id);
Result<std::vector<records::Category>> load_categories(Connection& connection, std::string_view user_id);
// The user's live groups, by sort_order then name (groups of a soft-deleted
// category included).
Result<std::vector<records::PhraseGroup>> load_phrase_groups(const Database& db, std::string_view user_id);
Result<std::vector<records::PhraseGroup>> load_phrase_groups(Connection& connection, std::string_view user_id);
// Inserts the phrase with every value taken from the record.
Result<void> insert_phrase(const Database& db, const records::Phrase& phrase);
Result<void> insert_phrase(Connection& connection, const records::Phrase& phrase);
// The same insert prepared once for many phrases on one connection, as a
// batch inside one transaction runs it: a refused row leaves it ready for the
// next.
class PhraseInsert {
 public:
  static Result<PhraseInsert> prepare(Connection& connection);
  Result<void> run(const records::Phrase& phrase);

 private:
  explicit PhraseInsert(Statement stmt) : stmt_(std::move(stmt)) {}
  Statement stmt_;
};
// The user's live phrases by group_id, sort_order, then most recently changed first.
Result<std::vector<records::Phrase>> load_phrases(const Database& db, std::string_view user_id);
Result<std::vector<records::Phrase>> load_phrases(Connection& connection, std::string_view user_id);
// The same phrases, each handed to `each` as it is read and not kept.
Result<void> for_each_phrase(const Database& db, std::string_view user_id,
                             const std::function<void(records::Phrase&&)>& each);
Result<void> for_each_phrase(Connection& connection, std::string_view user_id,
                             const std::function<void(records::Phrase&&)>& each);
// One more than the largest live sort_order of that group and user, or 0.
Result<int32_t> next_phrase_sort_order(const Database& db, std::string_view group_id,
                                       std::string_view user_id);
Result<int32_t> next_phrase_sort_order(Connection& connection, std::string_view group_id,
                                       std::string_view user_id);
// The user's live phrases, groups and categories, the current time, version "2.0".
// The three lists are read in one read transaction on one connection, so a
// change committed meanwhile is either wholly in them or not at all; the
// transaction has ended when this returns, and exported_at is read after it.
Result<records::ExportData> collect_export_data(const Database& db, std::string_view user_id);
// In one write transaction: removes the user's phrases, groups and categories and
// writes those of `data` under `user_id`; any failure leaves the library as it was.
Result<void> replace_user_data(const Database& db, std::string_view user_id,
                               const records::ExportData& data);
// The user's changed groups and phrases, soft-deleted ones included, no fixed order.
Result<std::vector<records::PhraseGroup>> load_dirty_phrase_groups(const Database& db,
                                                                   std::string_view user_id);
Result<std::vector<records::Phrase>> load_dirty_phrases(const Database& db, std::string_view user_id);

// The guest step: when no "guest" row exists, writes it and the guide content in
// one write transaction and prints "Created guest user and guide phrases" to
// `out`; otherwise writes and prints nothing. A failure writes nothing, so the
// next start seeds again.
Result<void> ensure_guest_user(const Database& db, std::ostream& out = std::cout);

// Writes the guide groups and phrases of the five built-in lists for `user_id`,
// every row stamped `time`, on the connection of the caller's transaction.
Result<void> seed_guide_content(Connection& connection, std::string_view user_id,
                                records::Timestamp time);
// The same for any lists: per list, its distinct group names sorted by bytes get
// sort_order 1, 2, ...; each phrase gets its position in the list.
Result<void> seed_guide_lists(Connection& connection, std::string_view user_id, records::Timestamp time,
                              std::span<const guide_phrases::GuideList> lists);

}  // namespace pellorin::database
