#pragma once
// User (one row of `users`) and RecentGif (one row of `recent_gifs`): decoded
// from rows and written as compact JSON only.

#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "records/row_view.h"
#include "records/timestamp.h"

namespace pellorin::records {

struct User {
  std::string id;
  std::optional<std::string> email;
  std::string display_name;
  std::optional<std::string> avatar_url;
  std::string provider;
  Timestamp created_at;
  Timestamp updated_at;
  std::optional<Timestamp> last_login_at;

  friend bool operator==(const User&, const User&) = default;
};

struct RecentGif {
  std::string id;
  std::string user_id;
  std::string gif_id;
  std::string gif_url;
  std::string gif_title;
  std::string gif_preview_url;
  Timestamp used_at;
  Timestamp created_at;

  friend bool operator==(const RecentGif&, const RecentGif&) = default;
};

void user_to_json(const User& u, std::string& out);
// An absent user is the literal null.
void optional_user_to_json(const std::optional<User>& u, std::string& out);
Result<User> user_from_row(const RowView& row);

void recent_gif_to_json(const RecentGif& g, std::string& out);
void recent_gifs_to_json(const std::vector<RecentGif>& list, std::string& out);
Result<RecentGif> recent_gif_from_row(const RowView& row);

}  // namespace pellorin::records
