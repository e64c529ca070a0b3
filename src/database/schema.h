#pragma once
// The schema: six tables and twenty indexes, each created by a statement of its
// own ("CREATE TABLE IF NOT EXISTS" / "CREATE INDEX IF NOT EXISTS"), so an
// existing database is left as it is. There is no schema version.

#include <span>
#include <string_view>

#include "common/result.h"
#include "database/database.h"

namespace pellorin::database {

// The 26 statements in the order they run: the tables users, categories,
// phrase_groups, phrases, sync_status, recent_gifs, then the indexes.
std::span<const std::string_view> schema_statements();

// Runs the statements one by one, outside any transaction; stops at the first
// failure with its database error.
Result<void> create_schema(const Database& db);

}  // namespace pellorin::database
