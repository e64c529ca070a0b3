#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sync/pull.h"
#include "sync_fixture.h"

using namespace pellorin;
using namespace pellorin::sync_test;
using fake_cloud::FakeCloud;
using fake_cloud::Fault;
using Json = nlohmann::json;

namespace {

std::vector<std::string> paths(const FakeCloud& cloud) {
  std::vector<std::string> out;
  for (const auto& r : cloud.requests()) out.push_back(r.path);
  return out;
}

Json server_phrase(const std::string& id, const std::string& group_id, const std::string& text,
                   const std::string& updated_at) {
  return {{"id", id},         {"text", text},   {"title", nullptr},     {"title_color", nullptr},
          {"group_id", group_id}, {"hotkey", nullptr}, {"sort_order", 0}, {"created_at", "2026-01-01T00:00:00Z"},
          {"updated_at", updated_at}};
}
Json server_group(const std::string& id, const std::optional<std::string>& category_id,
                  const std::string& updated_at = "2026-01-01T00:00:00Z") {
  return {{"id", id},       {"name", "g " + id}, {"color", "#abcdef"}, {"category_id", category_id ? Json(*category_id) : Json()},
          {"sort_order", 1}, {"created_at", "2026-01-01T00:00:00Z"}, {"updated_at", updated_at}};
}
Json server_category(const std::string& id, const std::string& updated_at = "2026-01-01T00:00:00Z") {
  return {{"id", id}, {"name", "c " + id}, {"color", nullptr}, {"sort_order", 2},
          {"created_at", "2026-01-01T00:00:00Z"}, {"updated_at", updated_at}};
}

class SyncTest : public ::testing::Test {
 protected:
  FakeCloud cloud;
  FakeCloud::Account account = cloud.add_account("tester@example.com", "secret1");
  LocalLibrary local{account.id};

  dispatch::Answer sync(const std::string& command = "sync_data") {
    return local.sync(cloud.api_base(), account.access_token, command);
  }
};

TEST_F(SyncTest, FirstSyncOfAnEmptyAccountPullsAndRecordsThePullTime) {
  auto answer = sync();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), quoted("同步完成：已拉取服务端变更"));
  EXPECT_EQ(paths(cloud), (std::vector<std::string>{"/api/sync/check", "/api/sync/pull"}));
  for (const auto& r : cloud.requests()) {
    EXPECT_EQ(r.body, R"({"last_sync_at":null})");
    EXPECT_EQ(r.header("authorization"), "Bearer " + account.access_token);
    EXPECT_EQ(r.header("content-type"), "application/json");
  }
  std::string stored_time = local.last_sync_time();
  EXPECT_NE(stored_time.find("+00:00\""), std::string::npos) << stored_time;

  // The next check sends that time back, written with Z and the same digits.
  cloud.clear_requests();
  auto again = sync();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value(), quoted("数据已是最新，无需同步"));
  EXPECT_EQ(paths(cloud), (std::vector<std::string>{"/api/sync/check"}));
  std::string z = stored_time.substr(1, stored_time.size() - 2);
  z.replace(z.find("+00:00"), 6, "Z");
  EXPECT_EQ(cloud.requests()[0].body, R"({"last_sync_at":")" + z + R"("})");
  EXPECT_EQ(local.last_sync_time(), stored_time);
}

TEST_F(SyncTest, FirstSyncOfASeededAccountMergesBothWays) {
  cloud.put_row(account.id, "categories", server_category("c1"));
  cloud.put_row(account.id, "groups", server_group("g1", "c1"));
  cloud.put_row(account.id, "phrases", server_phrase("p1", "g1", "from the cloud", "2026-01-01T00:00:00Z"));
  local.group("g2", std::nullopt, at(10), at(10));
  local.phrase("p2", "g2", "made here", at(10), at(20));

  auto answer = sync();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), quoted("同步完成：已拉取服务端变更，已推送本地变更"));
  EXPECT_EQ(paths(cloud), (std::vector<std::string>{"/api/sync/check", "/api/sync/pull", "/api/sync/push"}));
  EXPECT_EQ(local.cell("phrases", "p1", "text"), "from the cloud");
  EXPECT_EQ(local.cell("phrases", "p1", "is_dirty"), "0");
  EXPECT_EQ(local.cell("phrase_groups", "g1", "category_id"), "c1");
  EXPECT_EQ(local.cell("categories", "c1", "user_id"), account.id);
  EXPECT_EQ(local.dirty_rows(), 0);

  Json push = Json::parse(cloud.requests_to("/api/sync/push").at(0).body);
  EXPECT_EQ(push["device_info"], (Json{{"platform", "linux"}, {"version", "0.8.0"}, {"device_id", "device-under-test"}}));
  EXPECT_EQ(push["changes"]["groups"][0]["action"], "create");
  EXPECT_EQ(push["changes"]["phrases"][0]["action"], "update");
  EXPECT_EQ(push["changes"]["phrases"][0]["data"]["updated_at"], "2026-01-01T00:00:20Z");
  EXPECT_EQ(push["changes"]["phrases"][0]["data"]["is_dirty"], 1);
  EXPECT_EQ(cloud.library(account.id)["phrases"].size(), 2u);
}

TEST_F(SyncTest, TheFourRequestSequences) {
  // need_sync false, nothing dirty: the check only.
  ASSERT_TRUE(sync().ok());
  cloud.clear_requests();
  ASSERT_EQ(sync().value(), quoted("数据已是最新，无需同步"));
  EXPECT_EQ(paths(cloud), (std::vector<std::string>{"/api/sync/check"}));

  // need_sync false, a dirty phrase: check and push; the check's time is recorded.
  local.group("g", std::nullopt, at(1), at(1), 0);
  local.phrase("p", "g", "hi", at(1), at(1));
  cloud.clear_requests();
  ASSERT_EQ(sync().value(), quoted("同步完成：已推送本地变更"));
  EXPECT_EQ(paths(cloud), (std::vector<std::string>{"/api/sync/check", "/api/sync/push"}));
  EXPECT_EQ(Json::parse(cloud.requests_to("/api/sync/push")[0].body)["changes"]["phrases"][0]["action"], "create");

  // need_sync true (another device pushed), nothing dirty: check and pull.
  cloud.put_row(account.id, "phrases", server_phrase("q", "g", "other device", "2026-01-02T00:00:00Z"));
  cloud.clear_requests();
  ASSERT_EQ(sync().value(), quoted("同步完成：已拉取服务端变更"));
  EXPECT_EQ(paths(cloud), (std::vector<std::string>{"/api/sync/check", "/api/sync/pull"}));
  EXPECT_EQ(local.cell("phrases", "q", "text"), "other device");

  // Both: check, pull, push.
  cloud.put_row(account.id, "phrases", server_phrase("r", "g", "again", "2026-01-03T00:00:00Z"));
  local.exec("UPDATE phrases SET text = 'edited', is_dirty = 1, updated_at = ? WHERE id = 'p'", {stored(at(5))});
  cloud.clear_requests();
  ASSERT_EQ(sync().value(), quoted("同步完成：已拉取服务端变更，已推送本地变更"));
  EXPECT_EQ(paths(cloud), (std::vector<std::string>{"/api/sync/check", "/api/sync/pull", "/api/sync/push"}));
}

TEST_F(SyncTest, ReplyFailuresAnswerTheirTexts) {
  struct Row {
    std::string path;
    Fault fault;
    std::string text;
  };
  auto envelope = [](std::optional<std::string> error, std::optional<std::string> message) {
    Fault f;
    f.status = 500;
    f.error = std::move(error);
    f.message = std::move(message);
    if (!f.error && !f.message) f.body = R"({"success":false})";
    return f;
  };
  auto body = [](std::string b) {
    Fault f;
    f.body = std::move(b);
    return f;
  };
  const Row rows[] = {
      {"/api/sync/check", envelope("boom", std::nullopt), "同步检查失败: boom"},
      {"/api/sync/check", envelope(std::nullopt, "just a message"), "同步检查失败: just a message"},
      {"/api/sync/check", envelope("the error", "the message"), "同步检查失败: the error"},
      {"/api/sync/check", envelope(std::nullopt, std::nullopt), "同步检查失败: 未知错误"},
      {"/api/sync/check", envelope("", "the message"), "同步检查失败: "},
      {"/api/sync/check", body(R"({"success":true,"data":null})"), "响应数据为空"},
      {"/api/sync/check", body(std::string(fake_cloud::kHtmlBody)), "error decoding response body"},
      {"/api/sync/check", body(R"({"success":true,"success":true})"), "error decoding response body"},
      {"/api/sync/check",
       body(R"({"success":true,"data":{"need_sync":true,"reason":"r","server_time":"not a time"}})"),
       "input contains invalid characters"},
      {"/api/sync/pull", envelope("no pull", std::nullopt), "拉取数据失败: no pull"},
      {"/api/sync/push", envelope("no push", std::nullopt), "推送数据失败: no push"},
      {"/api/sync/push", body(R"({"success":true})"), "响应数据为空"},
  };
  local.group("g", std::nullopt, at(1), at(1));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path + " -> " + row.text);
    cloud.clear_faults();
    cloud.set_fault(row.path, row.fault);
    auto answer = sync();
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), row.text);
    EXPECT_EQ(local.last_sync_time(), "null");
    EXPECT_EQ(local.dirty_rows(), 1);
  }
}

TEST_F(SyncTest, ArgumentsTokensAndTransportFailures) {
  auto missing = local.invoke("sync_data", {{"user_id", account.id}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "invalid args `server_url` for command `sync_data`: command sync_data missing required key server_url");
  EXPECT_TRUE(cloud.requests().empty());

  // No token: no Authorization header (the fake refuses the check); empty: "Bearer ".
  auto without = local.sync(cloud.api_base(), std::nullopt);
  ASSERT_FALSE(without.ok());
  EXPECT_EQ(without.error(), "同步检查失败: Unauthorized");
  EXPECT_FALSE(cloud.requests().back().header("authorization").has_value());
  (void)local.sync(cloud.api_base(), std::string());
  EXPECT_EQ(cloud.requests().back().header("authorization").value_or("").rfind("Bearer", 0), 0u);

  // Nobody listening: the client's own text, nothing written.
  auto refused = local.sync("http://127.0.0.1:1/api", account.access_token);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("onnect"), std::string::npos) << refused.error();

  // A server that takes the request and never answers is given up at the stall limit.
  auto stall_env = LocalLibrary::default_env();
  stall_env.limits.stall_time = std::chrono::seconds(2);
  LocalLibrary stalling(account.id, stall_env);
  Fault silent;
  silent.no_answer = true;
  cloud.set_fault("/api/sync/check", silent);
  auto stalled = stalling.sync(cloud.api_base(), account.access_token);
  cloud.release_held();
  ASSERT_FALSE(stalled.ok());
  EXPECT_NE(stalled.error().find("slow"), std::string::npos) << stalled.error();
  EXPECT_EQ(stalling.last_sync_time(), "null");

  // One that trickles its answer fast enough for the stall limit ends at the
  // whole-request limit. A byte in each stall window is enough, so however
  // slowly a loaded machine lets the bytes through, the whole-request limit
  // comes first: the body takes 100 s at the least.
  auto total_env = LocalLibrary::default_env();
  total_env.limits.stall_bytes = 1;
  total_env.limits.total_time = std::chrono::seconds(4);
  LocalLibrary limited(account.id, total_env);
  Fault trickle;
  trickle.trickle = std::chrono::milliseconds(1);
  trickle.body = std::string(100000, ' ') + "{}";
  cloud.set_fault("/api/sync/check", trickle);
  auto trickled = limited.sync(cloud.api_base(), account.access_token);
  cloud.release_held();
  ASSERT_FALSE(trickled.ok());
  EXPECT_NE(trickled.error().find("timed out"), std::string::npos) << trickled.error();
  EXPECT_EQ(limited.last_sync_time(), "null");
}

TEST_F(SyncTest, AFaultAtEachStepLeavesWhatWasCommittedBeforeIt) {
  cloud.put_row(account.id, "categories", server_category("c1"));
  local.group("g", std::nullopt, at(1), at(1));
  struct Row {
    std::string path;
    std::string body;
    bool pulled_rows_stay;
  };
  const Row rows[] = {
      {"/api/sync/check", R"({"success":false,"error":"x"})", false},
      {"/api/sync/pull",
       R"({"success":true,"data":{"categories":[{"id":"c9","name":"n","sort_order":0,"created_at":"2026-01-01","updated_at":"2026-01-01T00:00:00Z"}],"groups":[],"phrases":[],"pull_time":"2026-01-01T00:00:00Z"}})",
       false},
      {"/api/sync/push", R"({"success":false,"error":"x"})", true},
      {"/api/sync/push", R"({"success":true,"data":{"results":{"groups":{"created":0,"updated":0,"deleted":0},"phrases":{"created":0,"updated":0,"deleted":0}},"push_time":"soon"}})",
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path + " " + row.body);
    local.exec("DELETE FROM categories");
    Fault f;
    f.body = row.body;
    cloud.clear_faults();
    cloud.set_fault(row.path, f);
    ASSERT_FALSE(sync().ok());
    EXPECT_EQ(local.cell("categories", "c1", "id"), row.pulled_rows_stay ? "c1" : "<none>");
    EXPECT_EQ(local.cell("categories", "c9", "id"), "<none>");
    EXPECT_EQ(local.cell("phrase_groups", "g", "is_dirty"), "1");
    EXPECT_EQ(local.last_sync_time(), "null");
  }
  // Once the service behaves, the same change goes out and the run completes.
  cloud.clear_faults();
  ASSERT_TRUE(sync().ok());
  EXPECT_EQ(local.cell("phrase_groups", "g", "is_dirty"), "0");
  EXPECT_EQ(cloud.library(account.id)["groups"].size(), 1u);
}

TEST_F(SyncTest, PulledRowsReplaceOnlyOlderRowsOfThisUser) {
  LocalLibrary& l = local;
  l.exec("INSERT INTO users (id, email, display_name, avatar_url, provider, created_at, updated_at) "
         "VALUES ('other', 'o@x', 'O', NULL, 'email', ?, ?)",
         {stored(at(0)), stored(at(0))});
  l.group("g", std::nullopt, at(0), at(0), 0);
  l.phrase("older", "g", "local old", at(0), at(10), 1);
  l.phrase("equal", "g", "local equal", at(0), at(20), 0);
  l.phrase("newer", "g", "local new", at(0), at(30), 0);
  l.phrase("dead", "g", "deleted here", at(0), at(5), 0, 1);
  l.exec("INSERT INTO phrases (id, user_id, text, group_id, sort_order, is_deleted, is_dirty, created_at, updated_at) "
         "VALUES ('theirs', 'other', 'not mine', 'g', 0, 0, 0, ?, ?)",
         {stored(at(0)), stored(at(0))});
  cloud.put_row(account.id, "groups", server_group("g", std::nullopt));
  cloud.put_row(account.id, "phrases", server_phrase("older", "g", "cloud", "2026-01-01T08:00:15+08:00"));
  cloud.put_row(account.id, "phrases", server_phrase("equal", "g", "cloud", "2026-01-01T00:00:20Z"));
  cloud.put_row(account.id, "phrases", server_phrase("newer", "g", "cloud", "2026-01-01T00:00:25Z"));
  cloud.put_row(account.id, "phrases", server_phrase("dead", "g", "revived", "2026-01-01T00:00:06Z"));
  cloud.put_row(account.id, "phrases", server_phrase("theirs", "g", "overwritten?", "2027-01-01T00:00:00Z"));

  Fault no_push;  // keep the pushed state out of the picture
  no_push.error = "later";
  cloud.set_fault("/api/sync/push", no_push);
  (void)sync();
  EXPECT_EQ(l.cell("phrases", "older", "text"), "cloud");
  EXPECT_EQ(l.cell("phrases", "older", "updated_at"), "2026-01-01T00:00:15+00:00");
  EXPECT_EQ(l.cell("phrases", "older", "is_dirty"), "1");
  EXPECT_EQ(l.cell("phrases", "equal", "text"), "local equal");
  EXPECT_EQ(l.cell("phrases", "newer", "text"), "local new");
  EXPECT_EQ(l.cell("phrases", "dead", "text"), "revived");
  EXPECT_EQ(l.cell("phrases", "dead", "is_deleted"), "0");
  EXPECT_EQ(l.cell("phrases", "dead", "deleted_at"), "<null>");
  EXPECT_EQ(l.cell("phrases", "theirs", "text"), "not mine");
  EXPECT_EQ(l.cell("phrases", "theirs", "user_id"), "other");

  // The local row the pull replaced goes out in its new form.
  Json push = Json::parse(cloud.requests_to("/api/sync/push").back().body);
  ASSERT_EQ(push["changes"]["phrases"].size(), 1u);
  EXPECT_EQ(push["changes"]["phrases"][0]["data"]["text"], "cloud");
}

TEST_F(SyncTest, OrphansLeftByAClearedLibraryAreSkippedAndTheRestApplies) {
  cloud.put_row(account.id, "categories", server_category("c1"));
  cloud.put_row(account.id, "groups", server_group("g1", "c1"));
  cloud.put_row(account.id, "groups", server_group("g-orphan", "c-gone"));
  cloud.put_row(account.id, "phrases", server_phrase("p1", "g1", "kept", "2026-01-01T00:00:00Z"));
  cloud.put_row(account.id, "phrases", server_phrase("p-under-orphan", "g-orphan", "x", "2026-01-01T00:00:00Z"));
  cloud.put_row(account.id, "phrases", server_phrase("p-orphan", "g-gone", "x", "2026-01-01T00:00:00Z"));

  testing::internal::CaptureStdout();
  auto answer = sync();
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(local.cell("phrases", "p1", "text"), "kept");
  EXPECT_EQ(local.cell("phrase_groups", "g-orphan", "id"), "<none>");
  EXPECT_EQ(local.cell("phrases", "p-orphan", "id"), "<none>");
  EXPECT_EQ(local.cell("phrases", "p-under-orphan", "id"), "<none>");
  EXPECT_NE(out.find("Pull skipped 1 group(s)"), std::string::npos) << out;
  EXPECT_NE(out.find("Pull skipped 2 phrase(s)"), std::string::npos) << out;
  EXPECT_NE(local.last_sync_time(), "null");

  // Clearing the library and syncing again brings it back, orphans still skipped.
  local.exec("DELETE FROM phrases");
  local.exec("DELETE FROM phrase_groups");
  local.exec("DELETE FROM categories");
  local.exec("DELETE FROM sync_status");
  ASSERT_TRUE(sync().ok());
  EXPECT_EQ(local.cell("phrases", "p1", "text"), "kept");
}

TEST_F(SyncTest, AnUnreadableStoredTimeMeansAFullSync) {
  local.exec("INSERT INTO sync_status (user_id, last_sync_at, created_at, updated_at) VALUES (?, '', ?, ?)",
             {account.id, stored(at(0)), stored(at(0))});
  ASSERT_TRUE(sync().ok());
  EXPECT_EQ(cloud.requests_to("/api/sync/check")[0].body, R"({"last_sync_at":null})");
  EXPECT_NE(local.last_sync_time(), quoted(""));
}

TEST_F(SyncTest, TwoLocalDatabasesShareOneAccount) {
  LocalLibrary other(account.id);
  local.group("g", std::nullopt, at(1), at(1));
  local.phrase("p", "g", "written on one", at(1), at(1));
  ASSERT_TRUE(sync().ok());
  ASSERT_TRUE(other.sync(cloud.api_base(), account.access_token).ok());
  EXPECT_EQ(other.cell("phrases", "p", "text"), "written on one");

  other.exec("UPDATE phrases SET text = 'edited on two', is_dirty = 1, updated_at = ? WHERE id = 'p'",
             {stored(at(50))});
  ASSERT_TRUE(other.sync(cloud.api_base(), account.access_token).ok());
  ASSERT_TRUE(sync().ok());
  EXPECT_EQ(local.cell("phrases", "p", "text"), "edited on two");
  EXPECT_EQ(local.dirty_rows(), 0);
}

TEST_F(SyncTest, AnEditDuringThePushIsPushedByTheNextRun) {
  local.group("g", std::nullopt, at(1), at(1));
  local.phrase("p", "g", "before", at(1), at(1));
  Fault edit_in_flight;
  edit_in_flight.times = 1;
  edit_in_flight.hook = [this](const fake_cloud::RecordedRequest&) {
    local.exec("UPDATE phrases SET text = 'during', is_dirty = 1, updated_at = ? WHERE id = 'p'",
               {stored(records::now())});
  };
  cloud.set_fault("/api/sync/push", edit_in_flight);
  ASSERT_TRUE(sync().ok());
  EXPECT_EQ(local.cell("phrases", "p", "is_dirty"), "1");
  EXPECT_EQ(local.cell("phrase_groups", "g", "is_dirty"), "0");
  EXPECT_EQ(cloud.library(account.id)["phrases"][0]["text"], "before");

  ASSERT_TRUE(sync().ok());
  EXPECT_EQ(local.cell("phrases", "p", "is_dirty"), "0");
  EXPECT_EQ(cloud.library(account.id)["phrases"][0]["text"], "during");
}

TEST_F(SyncTest, RunsForOneUserTakeTurns) {
  local.group("g", std::nullopt, at(1), at(1));
  std::atomic<int> inside{0}, most{0};
  Fault slow;
  slow.delay = std::chrono::milliseconds(100);
  slow.hook = [&](const fake_cloud::RecordedRequest& r) {
    if (r.path == "/api/sync/check") most = std::max(most.load(), ++inside);
  };
  Fault leave;
  leave.hook = [&](const fake_cloud::RecordedRequest&) { --inside; };
  cloud.set_fault("/api/sync/check", slow);
  cloud.set_fault("/api/sync/pull", leave);
  std::thread second([&] { EXPECT_TRUE(sync().ok()); });
  auto first = sync();
  second.join();
  EXPECT_TRUE(first.ok());
  EXPECT_EQ(most.load(), 1);
  // The first run pushed the group; the second found it clean.
  EXPECT_EQ(cloud.requests_to("/api/sync/push").size(), 1u);
}

TEST_F(SyncTest, ForcedPushSendsOnlyWhatIsDirty) {
  auto nothing = sync("force_sync_local_changes");
  ASSERT_TRUE(nothing.ok());
  EXPECT_EQ(nothing.value(), quoted("没有本地变更需要同步"));
  EXPECT_TRUE(cloud.requests().empty());

  // A category alone is a change to send.
  local.category("c", at(1), at(1), 1, 1);
  auto pushed = sync("force_sync_local_changes");
  ASSERT_TRUE(pushed.ok()) << pushed.error();
  EXPECT_EQ(pushed.value(), quoted("本地变更已强制推送到服务器"));
  EXPECT_EQ(paths(cloud), (std::vector<std::string>{"/api/sync/push"}));
  Json change = Json::parse(cloud.requests()[0].body)["changes"]["categories"][0];
  EXPECT_EQ(change, (Json{{"action", "delete"}, {"id", "c"}, {"data", nullptr}}));
  EXPECT_EQ(local.cell("categories", "c", "is_dirty"), "0");
  EXPECT_EQ(local.cell("categories", "c", "is_deleted"), "1");
  EXPECT_EQ(local.last_sync_time(), "null");
}

TEST_F(SyncTest, DirtyCheckAndLastSyncTime) {
  auto dirty = [&](const char* user) {
    return local.invoke("check_dirty_data", user ? json::Object{{"user_id", user}} : json::Object{}).value();
  };
  EXPECT_EQ(dirty(account.id.c_str()), "false");
  local.category("c", at(1), at(1));
  EXPECT_EQ(dirty(account.id.c_str()), "true");
  local.exec("UPDATE categories SET is_dirty = 0");
  local.group("g", std::nullopt, at(1), at(1), 0);
  local.phrase("p", "g", "gone", at(1), at(2), 1, 1);
  EXPECT_EQ(dirty(account.id.c_str()), "true");
  EXPECT_EQ(dirty(""), "false");
  local.exec("UPDATE phrases SET is_dirty = 0 WHERE user_id = 'guest'");
  local.exec("UPDATE phrase_groups SET is_dirty = 0 WHERE user_id = 'guest'");
  EXPECT_EQ(dirty(nullptr), "false");  // no user_id: the guest
  local.exec("INSERT INTO categories (id, user_id, name, is_dirty, created_at, updated_at) "
             "VALUES ('gc', 'guest', 'n', 1, ?, ?)",
             {stored(at(1)), stored(at(1))});
  EXPECT_EQ(dirty(nullptr), "true");

  EXPECT_EQ(local.invoke("get_last_sync_time", {{"user_id", ""}}).value(), "null");
  local.exec("INSERT INTO sync_status (user_id, last_sync_at, created_at, updated_at) VALUES (?, NULL, ?, ?)",
             {account.id, stored(at(0)), stored(at(0))});
  EXPECT_EQ(local.last_sync_time(), quoted(""));
  local.exec("UPDATE sync_status SET last_sync_at = '2026-01-01T00:00:00.120+00:00'");
  EXPECT_EQ(local.last_sync_time(), quoted("2026-01-01T00:00:00.120+00:00"));
}

TEST(SyncDeviceId, WithoutAMachineIdentifierNothingIsSent) {
  FakeCloud cloud;
  auto account = cloud.add_account("a@example.com", "secret1");
  auto env = LocalLibrary::default_env();
  env.device_id = [] { return std::optional<std::string>(); };
  LocalLibrary local(account.id, env);
  local.group("g", std::nullopt, at(1), at(1));
  auto answer = local.sync(cloud.api_base(), account.access_token, "force_sync_local_changes");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Failed to read the machine identifier");
  EXPECT_TRUE(cloud.requests().empty());
}

}  // namespace

namespace {

TEST_F(SyncTest, RowsWhoseTimeIsStoredInAnotherFormAreClearedByOnePush) {
  // The same instants as the fixture writes them, but stored in the other
  // forms RFC 3339 allows.
  local.exec("INSERT INTO categories (id, user_id, name, is_dirty, created_at, updated_at) "
             "VALUES ('c', ?, 'n', 1, '2026-01-01T00:00:00.000Z', '2026-01-02T00:00:00.000Z')",
             {account.id});
  local.exec("INSERT INTO phrase_groups (id, user_id, name, color, category_id, is_dirty, created_at, updated_at) "
             "VALUES ('g', ?, 'n', '#abcdef', 'c', 1, '2026-01-01T08:00:00+08:00', '2026-01-01T08:00:00+08:00')",
             {account.id});
  local.exec("INSERT INTO phrases (id, user_id, text, group_id, is_dirty, created_at, updated_at) "
             "VALUES ('p', ?, 't', 'g', 1, '2026-01-01T00:00:00Z', '2026-01-03T00:00:00Z')",
             {account.id});
  for (const char* command : {"force_sync_local_changes", "sync_data"}) {
    SCOPED_TRACE(command);
    ASSERT_TRUE(sync(command).ok());
    EXPECT_EQ(local.dirty_rows(), 0);
    EXPECT_EQ(local.invoke("check_dirty_data", {{"user_id", account.id}}).value(), "false");
    local.exec("UPDATE phrases SET is_dirty = 1");
    local.exec("UPDATE categories SET is_dirty = 1");
  }
  // The stored text itself is left as it was.
  EXPECT_EQ(local.cell("categories", "c", "updated_at"), "2026-01-02T00:00:00.000Z");
}

}  // namespace
