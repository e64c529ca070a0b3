// Users (look-up, sign-in time, the stored account) and the recent-GIF history.

#include "library_fixture.h"

namespace pellorin::library::testing {
namespace {

using UserCommands = LibraryTest;
using RecentGifCommands = LibraryTest;

TEST_F(UserCommands, CreateOrUpdateStoresTheAccount) {
  auto created = ok("create_or_update_user", R"({"email":"b@example.com","provider":"email","plan":"pro"})");
  auto id = dump("SELECT id FROM users WHERE email = 'b@example.com'");
  ASSERT_EQ(id.size(), 37u);
  id.pop_back();
  EXPECT_EQ(created, R"({"id":")" + id +
                         R"(","email":"b@example.com","display_name":"","avatar_url":null,"provider":"email",)"
                         R"("created_at":"2024-05-01T08:00:00.001Z","updated_at":"2024-05-01T08:00:00.002Z",)"
                         R"("last_login_at":"2024-05-01T08:00:00.003Z"})");

  // The same id again: new e-mail, name and avatar; provider and creation stay
  // in the row while the answer carries the call's own.
  auto updated = ok("create_or_update_user",
                    R"({"id":"alice","email":"new@example.com","display_name":"Al","avatar_url":"http://a/x.png","provider":"google"})");
  EXPECT_NE(updated.find(R"("provider":"google","created_at":"2024-05-01T08:00:00.004Z")"), std::string::npos);
  EXPECT_EQ(dump("SELECT email, display_name, avatar_url, provider, created_at, updated_at, last_login_at "
                 "FROM users WHERE id = 'alice'"),
            "new@example.com|Al|http://a/x.png|email|2024-01-01T00:00:00+00:00|" + stored_time(5) + "|" +
                stored_time(6) + "\n");
  ok("create_or_update_user", R"({"id":"alice","email":"new@example.com","provider":"google"})");
  EXPECT_EQ(dump("SELECT display_name, avatar_url FROM users WHERE id = 'alice'"), "|NULL\n");

  const auto before = dump("SELECT * FROM users ORDER BY id");
  EXPECT_EQ(err("create_or_update_user", R"({"id":"guest","email":"new@example.com","provider":"x"})"),
            "error returned from database: (code: 2067) UNIQUE constraint failed: users.email");
  EXPECT_EQ(err("create_or_update_user", R"({"email":null,"provider":"x"})"),
            "invalid args `email` for command `create_or_update_user`: invalid type: null, expected a string");
  EXPECT_EQ(err("create_or_update_user", R"({"email":"c@example.com"})"),
            "invalid args `provider` for command `create_or_update_user`: command create_or_update_user "
            "missing required key provider");
  EXPECT_EQ(dump("SELECT * FROM users ORDER BY id"), before);
}

TEST_F(UserCommands, LookUpByExactEmailAndRecordTheSignIn) {
  EXPECT_EQ(ok("get_user_by_email", R"({"email":"alice@example.com"})"),
            R"({"id":"alice","email":"alice@example.com","display_name":"alice","avatar_url":null,)"
            R"("provider":"email","created_at":"2024-01-01T00:00:00Z","updated_at":"2024-01-01T00:00:00Z",)"
            R"("last_login_at":null})");
  EXPECT_EQ(ok("get_user_by_email", R"({"email":"Alice@example.com"})"), "null");
  EXPECT_EQ(ok("get_user_by_email", R"({"email":""})"), "null");

  EXPECT_EQ(ok("update_user_last_login", R"({"user_id":"guest"})"), "null");
  auto guest = dump("SELECT last_login_at, updated_at = last_login_at FROM users WHERE id = 'guest'");
  EXPECT_EQ(guest, stored_time(1) + "|0\n");
  EXPECT_EQ(ok("update_user_last_login", R"({"user_id":"nobody"})"), "null");
  EXPECT_EQ(err("update_user_last_login"),
            "invalid args `user_id` for command `update_user_last_login`: command update_user_last_login "
            "missing required key user_id");
}

TEST_F(RecentGifCommands, AUseIsRecordedOnceAndMovesToTheFront) {
  const char* first = R"({"gif_id":"g1","gif_url":"u1","gif_title":"t1","gif_preview_url":"p1"})";
  EXPECT_EQ(ok("add_recent_gif", first), "null");
  ok("add_recent_gif", R"({"gif_id":"g2","gif_url":"u2","gif_title":"t2","gif_preview_url":"p2"})");
  ok("add_recent_gif", R"({"user_id":"alice","gif_id":"g1","gif_url":"","gif_title":"","gif_preview_url":""})");
  ok("add_recent_gif", R"({"gif_id":"g1","gif_url":"new","gif_title":"new","gif_preview_url":"new"})");
  EXPECT_EQ(dump("SELECT user_id, gif_id, gif_url, gif_title, used_at, created_at FROM recent_gifs "
                 "ORDER BY user_id, gif_id"),
            "alice|g1|||" + stored_time(3) + "|" + stored_time(3) + "\n" +
                "guest|g1|u1|t1|" + stored_time(4) + "|" + stored_time(1) + "\n" +
                "guest|g2|u2|t2|" + stored_time(2) + "|" + stored_time(2) + "\n");
  auto listed = ok("get_recent_gifs");
  EXPECT_LT(listed.find(R"("gif_id":"g1")"), listed.find(R"("gif_id":"g2")"));
  EXPECT_NE(listed.find(R"("used_at":"2024-05-01T08:00:00.004Z","created_at":"2024-05-01T08:00:00.001Z"})"),
            std::string::npos);
}

TEST_F(RecentGifCommands, TheHistoryKeepsTheFiftyLatest) {
  for (int i = 0; i < 50; ++i) {
    ok("add_recent_gif", "{\"gif_id\":\"g" + std::to_string(i) +
                             "\",\"gif_url\":\"u\",\"gif_title\":\"t\",\"gif_preview_url\":\"p\"}");
  }
  ok("add_recent_gif", R"({"gif_id":"g7","gif_url":"u","gif_title":"t","gif_preview_url":"p"})");  // re-use
  EXPECT_EQ(dump("SELECT COUNT(*) FROM recent_gifs"), "50\n");
  ok("add_recent_gif", R"({"gif_id":"new","gif_url":"u","gif_title":"t","gif_preview_url":"p"})");
  EXPECT_EQ(dump("SELECT COUNT(*), SUM(gif_id = 'g0'), SUM(gif_id = 'new') FROM recent_gifs"), "50|0|1\n");

  struct Case {
    const char* args;
    size_t count;
  };
  for (auto c : {Case{"{}", 20}, Case{R"({"limit":null})", 20}, Case{R"({"limit":0})", 0},
                 Case{R"({"limit":3})", 3}, Case{R"({"limit":-1})", 50}, Case{R"({"user_id":""})", 0}}) {
    auto listed = ok("get_recent_gifs", c.args);
    size_t n = 0;
    for (size_t at = 0; (at = listed.find("\"gif_id\"", at)) != std::string::npos; ++at) ++n;
    EXPECT_EQ(n, c.count) << c.args;
  }
  EXPECT_NE(ok("get_recent_gifs", R"({"limit":1})").find(R"("gif_id":"new")"), std::string::npos);
  EXPECT_EQ(err("get_recent_gifs", R"({"limit":2.5})"),
            "invalid args `limit` for command `get_recent_gifs`: invalid type: floating point `2.5`, expected i32");

  ok("add_recent_gif", R"({"user_id":"alice","gif_id":"a","gif_url":"u","gif_title":"t","gif_preview_url":"p"})");
  EXPECT_EQ(ok("clear_recent_gifs"), "null");
  EXPECT_EQ(dump("SELECT user_id, COUNT(*) FROM recent_gifs GROUP BY user_id"), "alice|1\n");
}

}  // namespace
}  // namespace pellorin::library::testing
