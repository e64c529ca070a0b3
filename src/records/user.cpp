#include "records/user.h"

#include "records/record_fields.h"

namespace pellorin::records {

void user_to_json(const User& u, std::string& out) { write_compact(u, out); }
void optional_user_to_json(const std::optional<User>& u, std::string& out) { write_compact(u, out); }
Result<User> user_from_row(const RowView& row) { return read_row<User>(row); }

void recent_gif_to_json(const RecentGif& g, std::string& out) { write_compact(g, out); }
void recent_gifs_to_json(const std::vector<RecentGif>& list, std::string& out) { write_compact(list, out); }
Result<RecentGif> recent_gif_from_row(const RowView& row) { return read_row<RecentGif>(row); }

}  // namespace pellorin::records
