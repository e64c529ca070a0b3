#include "library/export_snapshot.h"

#include "records/category.h"
#include "records/phrase.h"

namespace pellorin::library {

Result<records::ExportData> collect_export_snapshot(const database::Database& db,
                                                    std::string_view user_id) {
  records::ExportData data;
  {
    PELLORIN_TRY(auto tx, db.begin_read());
    PELLORIN_TRY(data.phrases,
                 tx->fetch_all_as<records::Phrase>(
                     "SELECT id, user_id, text, title, title_color, group_id, hotkey, sort_order, "
                     "is_deleted, deleted_at, is_dirty, created_at, updated_at FROM phrases "
                     "WHERE user_id = ? AND is_deleted = 0 ORDER BY group_id, sort_order, updated_at DESC",
                     {user_id}, records::phrase_from_row));
    PELLORIN_TRY(data.groups,
                 tx->fetch_all_as<records::PhraseGroup>(
                     "SELECT id, user_id, name, color, category_id, sort_order, is_deleted, deleted_at, "
                     "is_dirty, created_at, updated_at FROM phrase_groups "
                     "WHERE user_id = ? AND is_deleted = 0 ORDER BY sort_order, name",
                     {user_id}, records::phrase_group_from_row));
    PELLORIN_TRY(data.categories,
                 tx->fetch_all_as<records::Category>(
                     "SELECT id, user_id, name, color, sort_order, is_deleted, deleted_at, is_dirty, "
                     "created_at, updated_at FROM categories "
                     "WHERE user_id = ? AND is_deleted = 0 ORDER BY sort_order, name",
                     {user_id}, records::category_from_row));
    PELLORIN_TRY_VOID(tx.commit());
  }
  data.exported_at = records::now();
  data.version = std::string(records::kExportVersion);
  return data;
}

}  // namespace pellorin::library
