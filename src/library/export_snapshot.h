#pragma once
// A user's library read as one consistent snapshot for an export.

#include <string_view>

#include "common/result.h"
#include "database/database.h"
#include "records/export_data.h"

namespace pellorin::library {

// The user's live phrases, groups and categories, in the orders of the shared
// loaders, read in one read transaction on one connection, so a change
// committed meanwhile is either wholly in the export or not at all. The
// transaction has ended when this returns; exported_at is read after it.
Result<records::ExportData> collect_export_snapshot(const database::Database& db,
                                                    std::string_view user_id);

}  // namespace pellorin::library
