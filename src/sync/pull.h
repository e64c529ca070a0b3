#pragma once
// Applying a pull: the service's records become local rows (times read as
// RFC 3339, every row live and clean), then are written table by table,
// categories before groups before phrases, each non-empty table in a write
// transaction of its own, one upsert per row in which the newer updated_at wins.
//
// Rows of another local user are never changed. A pulled group whose category,
// or a pulled phrase whose group, is not a row of this user (locally or written
// earlier in the same pull) is skipped and counted in a log line: one orphan,
// typically left by a cleared library, never blocks the rest of the pull.

#include <string_view>
#include <vector>

#include "common/result.h"
#include "database/database.h"
#include "records/category.h"
#include "records/phrase.h"
#include "records/server.h"

namespace pellorin::sync {

// Each fails with the time parser's text at the first time that does not read.
Result<std::vector<records::Category>> categories_from_server(const std::vector<records::ServerCategory>& list);
Result<std::vector<records::PhraseGroup>> phrase_groups_from_server(
    const std::vector<records::ServerPhraseGroup>& list);
Result<std::vector<records::Phrase>> phrases_from_server(const std::vector<records::ServerPhrase>& list);

// What a pull wrote and what it left out.
struct PullOutcome {
  int groups_without_category = 0;
  int phrases_without_group = 0;
};

Result<PullOutcome> apply_pulled_changes(const database::Database& db, std::string_view user_id,
                                         const std::vector<records::Category>& categories,
                                         const std::vector<records::PhraseGroup>& groups,
                                         const std::vector<records::Phrase>& phrases);

}  // namespace pellorin::sync
