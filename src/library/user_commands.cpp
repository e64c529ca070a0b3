// Commands on the local users table: look a user up, record a sign-in, store
// the account a sign-in returned.

#include <string>

#include "library/command_support.h"
#include "library/commands.h"
#include "records/user.h"
#include "records/uuid.h"

namespace pellorin::library {
namespace {

using records::User;

// Exact, case-sensitive equality; a user without e-mail is never found.
Answer get_user_by_email(CallContext& ctx) {
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string email, ctx.args.text("email"));
  PELLORIN_TRY(auto row, db->fetch_optional("SELECT id, email, display_name, avatar_url, provider, "
                                            "created_at, updated_at, last_login_at FROM users "
                                            "WHERE email = ?",
                                            {email}));
  std::optional<User> user;
  if (row) {
    PELLORIN_TRY(User found, records::user_from_row(*row));
    user = std::move(found);
  }
  return json_answer(user, records::optional_user_to_json);
}

Answer update_user_last_login(CallContext& ctx) {
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string user_id, ctx.args.text("user_id"));
  PELLORIN_TRY_VOID(db->execute("UPDATE users SET last_login_at = ? WHERE id = ?",
                                {records::now(), user_id}));
  return null_answer();
}

// Inserts the row, or refreshes an existing row of that id (its provider and
// creation time stay). The answer is the record built here, not the row read
// back. The three times are three readings of the clock.
Answer create_or_update_user(CallContext& ctx) {
  const auto& args = ctx.args;
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(auto id, args.optional_text("id"));
  PELLORIN_TRY(std::string email, args.text("email"));
  PELLORIN_TRY(auto display_name, args.optional_text("display_name"));
  PELLORIN_TRY(auto avatar_url, args.optional_text("avatar_url"));
  PELLORIN_TRY(std::string provider, args.text("provider"));

  User user;
  user.id = id ? std::move(*id) : records::new_uuid_v4();
  user.email = std::move(email);
  user.display_name = display_name.value_or("");
  user.avatar_url = std::move(avatar_url);
  user.provider = std::move(provider);
  user.created_at = records::now();
  user.updated_at = records::now();
  user.last_login_at = records::now();
  PELLORIN_TRY_VOID(db->execute(
      "INSERT INTO users (id, email, display_name, avatar_url, provider, created_at, updated_at, "
      "last_login_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET "
      "email = excluded.email, display_name = excluded.display_name, "
      "avatar_url = excluded.avatar_url, updated_at = excluded.updated_at, "
      "last_login_at = excluded.last_login_at",
      {user.id, user.email, user.display_name, user.avatar_url, user.provider, user.created_at,
       user.updated_at, user.last_login_at}));
  return json_answer(user, records::user_to_json);
}

}  // namespace

void register_user_commands(CommandTable& table) {
  add_command(table, "get_user_by_email", get_user_by_email);
  add_command(table, "update_user_last_login", update_user_last_login);
  add_command(table, "create_or_update_user", create_or_update_user);
}

}  // namespace pellorin::library
