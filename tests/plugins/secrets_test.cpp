// The secret store on a private session bus: with a Secret Service there
// (with_keyring.sh starts one) and without one.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

#include "desktop/plugins/secrets.h"
#include "plugin_call.h"

using namespace pellorin;
using namespace pellorin::desktop::plugins;
using calls::make_call;

namespace {

dispatch::Answer call(const SecretStore& store, const std::string& command, const std::string& args) {
  return calls::call_sync([&](const desktop::PluginCall& c, dispatch::Reply r) { secrets_command(store, c, r); },
                            make_call("secrets", command, args));
}

}  // namespace

TEST(SecretsWithService, SetGetReplaceDelete) {
  SecretStore store("org.quembrel.pellorin.test");
  EXPECT_EQ(*call(store, "get", R"({"name":"access_token"})"), "null");
  auto set = call(store, "set", R"({"name":"access_token","value":"tok-1 ünï"})");
  ASSERT_TRUE(set.ok()) << set.error();
  EXPECT_EQ(*set, "null");
  EXPECT_EQ(*call(store, "get", R"({"name":"access_token"})"), "\"tok-1 ünï\"");
  ASSERT_TRUE(call(store, "set", R"({"name":"access_token","value":"tok-2"})").ok());
  EXPECT_EQ(*call(store, "get", R"({"name":"access_token"})"), "\"tok-2\"");
  // Names and programs keep their secrets apart.
  EXPECT_EQ(*call(store, "get", R"({"name":"refresh_token"})"), "null");
  EXPECT_EQ(*call(SecretStore("org.example.other"), "get", R"({"name":"access_token"})"), "null");
  EXPECT_EQ(*call(store, "delete", R"({"name":"access_token"})"), "null");
  EXPECT_EQ(*call(store, "get", R"({"name":"access_token"})"), "null");
  EXPECT_EQ(*call(store, "delete", R"({"name":"access_token"})"), "null");  // gone already: no failure
}

TEST(SecretsWithoutService, EveryCommandSaysTheStoreIsUnavailable) {
  SecretStore store("org.quembrel.pellorin.test");
  const std::pair<const char*, const char*> calls[] = {{"get", R"({"name":"access_token"})"},
                                                       {"set", R"({"name":"access_token","value":"secret-value"})"},
                                                       {"delete", R"({"name":"access_token"})"}};
  for (const auto& [command, args] : calls) {
    SCOPED_TRACE(command);
    auto a = call(store, command, args);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error().rfind("The secret store is unavailable: ", 0), 0u) << a.error();
    EXPECT_EQ(a.error().find("secret-value"), std::string::npos);
  }
}

TEST(SecretsWithoutService, NamesAreCheckedFirst) {
  SecretStore store("org.quembrel.pellorin.test");
  struct Case {
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {R"({})", "invalid args `name` for command `plugin:secrets|get`: command plugin:secrets|get missing required key name"},
      {R"({"name":""})", "invalid args `name` for command `plugin:secrets|get`: A secret's name must have 1 to 128 characters"},
      {R"({"name":"a/b"})", "invalid args `name` for command `plugin:secrets|get`: A secret's name may hold only letters, digits, '.', '_' and '-'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto a = call(store, "get", c.args);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), c.error);
  }
}

// A Secret Service that takes every call and never answers, as gnome-keyring
// does while its password prompt waits for a user who is not there.
TEST(SecretsStalled, CallsFailWithinTheirLimit) {
  struct Stalled {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::vector<GDBusMethodInvocation*> held;
    std::atomic<int> state{0};  // 1: owns the name, -1: could not
  } service;
  std::thread server([&service] {
    g_main_context_push_thread_default(service.context);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
      service.state = -1;
      return;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.Secret.Service'>"
        "<method name='OpenSession'><arg type='s' direction='in'/><arg type='v' direction='in'/>"
        "<arg type='v' direction='out'/><arg type='o' direction='out'/></method>"
        "<method name='SearchItems'><arg type='a{ss}' direction='in'/>"
        "<arg type='ao' direction='out'/><arg type='ao' direction='out'/></method>"
        "</interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           GDBusMethodInvocation* invocation, gpointer data) {
          static_cast<Stalled*>(data)->held.push_back(g_object_ref(invocation));
        },
        nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus, "/org/freedesktop/secrets", node->interfaces[0], &vtable, &service,
                                      nullptr, nullptr);
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName",
                                              g_variant_new("(su)", "org.freedesktop.secrets", 4u), nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    service.state = r != nullptr ? 1 : -1;
    if (r) g_variant_unref(r);
    g_main_loop_run(service.loop);
    for (auto* invocation : service.held) g_object_unref(invocation);
    g_dbus_node_info_unref(node);
    g_object_unref(bus);
    g_main_context_pop_thread_default(service.context);
  });
  while (service.state == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (service.state != 1) server.join();
  ASSERT_EQ(service.state, 1) << "no session bus to stand in on";

  SecretStore store("org.quembrel.pellorin.test", std::chrono::milliseconds(400));
  for (const auto& [command, args] : {std::pair{"get", R"({"name":"access_token"})"},
                                      std::pair{"set", R"({"name":"access_token","value":"v"})"}}) {
    SCOPED_TRACE(command);
    auto a = call(store, command, args);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), "The secret store is unavailable: it did not answer in time");
  }
  g_main_loop_quit(service.loop);
  server.join();
  g_main_loop_unref(service.loop);
  g_main_context_unref(service.context);
}

namespace {

// A local-storage file as the web view keeps it: WAL mode, one table, values
// in UTF-16. Its own connection stays open beside the scrub, as the web
// view's does, and like the web view's it has no busy handler: a write that
// finds the file locked fails at once, and the page's storage would then be
// reset to what the web view holds (a token removed by a sign-out back).
sqlite3* open_web_storage(const std::string& file) {
  sqlite3* web = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &web), SQLITE_OK);
  for (const char* sql : {"PRAGMA journal_mode=WAL",
                          "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL)"})
    EXPECT_EQ(sqlite3_exec(web, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  return web;
}

void put_item(sqlite3* web, const char* key, const std::u16string& value) {
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(web, "INSERT INTO ItemTable VALUES (?1, ?2)", -1, &s, nullptr), SQLITE_OK);
  sqlite3_bind_text(s, 1, key, -1, SQLITE_STATIC);
  sqlite3_bind_blob(s, 2, value.data(), static_cast<int>(value.size() * 2), SQLITE_STATIC);
  ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
  sqlite3_finalize(s);
}

std::string bytes_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Whether a regular file of `dir` (links not followed) holds `text` in UTF-16.
bool on_disk(const std::filesystem::path& dir, const std::u16string& text) {
  std::string needle(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (!entry.is_symlink() && bytes_of(entry.path()).find(needle) != std::string::npos) return true;
  return false;
}

dispatch::Answer scrub(const std::filesystem::path& dir, const std::string& name) {
  SecretStore store("org.quembrel.pellorin.test");
  return calls::call_sync(
      [&](const desktop::PluginCall& c, dispatch::Reply r) { secrets_command(store, c, r, dir.string()); },
      make_call("secrets", "scrub_web_storage", R"({"name":")" + name + R"("})"));
}

}  // namespace

TEST(SecretsWithoutService, ScrubWebStorageLeavesNoCopyOfTheTokenOnDisk) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("pellorin-scrub-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  sqlite3* web = open_web_storage((dir / "pellorin_localhost_0.localstorage").string());
  const std::u16string token = u"secret-token-0123456789";
  const std::u16string stray = u"stray-token-5555555555";
  put_item(web, "locale", u"ja");
  put_item(web, "access_token", token);
  put_item(web, "refresh_token", u"refresh-9876543210");
  put_item(web, "stray_token", stray);
  // The page's own removal of the refresh token has reached the file already; the access token's not yet.
  ASSERT_EQ(sqlite3_exec(web, "DELETE FROM ItemTable WHERE key = 'refresh_token'", nullptr, nullptr, nullptr), SQLITE_OK);

  ASSERT_TRUE(on_disk(dir, token));
  ASSERT_TRUE(on_disk(dir, u"refresh-9876543210"));

  auto a = scrub(dir, "refresh_token");
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(*a, "null");

  // While the web view's removal of the access token is still to come, the
  // scrub only reads: every write of the web view goes through, and the
  // token's removal is left to it.
  std::optional<dispatch::Answer> scrubbed;
  std::thread scrubbing([&] { scrubbed = scrub(dir, "access_token"); });
  for (int i = 0; i < 50; ++i) {
    std::string write = "BEGIN IMMEDIATE; UPDATE ItemTable SET value = x'6b006f00' WHERE key = 'locale'; COMMIT";
    char* error = nullptr;
    int rc = sqlite3_exec(web, write.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << "write " << i << ": " << (error ? error : "");
    sqlite3_free(error);
    if (rc != SQLITE_OK) sqlite3_exec(web, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  EXPECT_TRUE(on_disk(dir, token));
  ASSERT_EQ(sqlite3_exec(web, "DELETE FROM ItemTable WHERE key = 'access_token'", nullptr, nullptr, nullptr), SQLITE_OK);
  scrubbing.join();
  ASSERT_TRUE(scrubbed && scrubbed->ok()) << (scrubbed ? scrubbed->error() : "no answer");
  EXPECT_EQ(**scrubbed, "null");

  // A removal that never reaches the file: once the limit has passed, the
  // scrub deletes the item itself.
  EXPECT_TRUE(scrub_web_storage(dir.string(), "stray_token", std::chrono::milliseconds(0)).ok());

  EXPECT_FALSE(on_disk(dir, token));
  EXPECT_FALSE(on_disk(dir, u"refresh-9876543210"));
  EXPECT_FALSE(on_disk(dir, stray));

  // The web view's connection reads on, and the other items are kept with what it wrote last.
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(web, "SELECT group_concat(key), (SELECT hex(value) FROM ItemTable WHERE key = 'locale') "
                               "FROM ItemTable", -1, &s, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "locale");
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)), "6B006F00");
  sqlite3_finalize(s);
  sqlite3_close(web);
  EXPECT_TRUE(scrub_web_storage((dir / "missing").string(), "access_token").ok());
  fs::remove_all(dir);
}

// Beside the web view's file, in turn: a link to a storage file elsewhere,
// which is left as it is, and files that are no storage, which are passed
// over. The web view's own file is scrubbed either way, its log emptied.
TEST(SecretsWithoutService, ScrubWebStorageChangesOnlyTheFolderOwnStorageFiles) {
  namespace fs = std::filesystem;
  const std::string run = std::to_string(::getpid());
  const fs::path dir = fs::temp_directory_path() / ("pellorin-scrub-own-" + run);
  const fs::path elsewhere = fs::temp_directory_path() / ("pellorin-scrub-elsewhere-" + run);
  const std::u16string token = u"secret-token-0123456789";
  const fs::path outside = elsewhere / "other.localstorage";
  const std::string not_storage = "not a database, only a name that looks like one";
  const std::vector<std::string> broken = {"0-broken.localstorage", "zz-broken.localstorage"};

  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link out of the folder" : "files that are no storage");
    fs::remove_all(dir);
    fs::remove_all(elsewhere);
    fs::create_directories(dir);
    fs::create_directories(elsewhere);
    std::string outside_bytes;
    if (link) {
      sqlite3* other = open_web_storage(outside.string());
      put_item(other, "access_token", token);
      sqlite3_close(other);
      fs::create_symlink(outside, dir / "linked.localstorage");
      outside_bytes = bytes_of(outside);
    } else {
      for (const auto& name : broken) std::ofstream(dir / name, std::ios::binary) << not_storage;
    }
    const fs::path own = dir / "pellorin_localhost_0.localstorage";
    sqlite3* web = open_web_storage(own.string());
    put_item(web, "access_token", token);
    ASSERT_TRUE(on_disk(dir, token));
    // The page's own removal has reached its file; the copies left are the scrub's.
    ASSERT_EQ(sqlite3_exec(web, "DELETE FROM ItemTable WHERE key = 'access_token'", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_TRUE(on_disk(dir, token));

    auto a = scrub(dir, "access_token");
    EXPECT_TRUE(a.ok()) << a.error();
    EXPECT_FALSE(on_disk(dir, token));
    EXPECT_EQ(fs::file_size(own.string() + "-wal"), 0u);
    if (link) {
      EXPECT_TRUE(fs::is_symlink(dir / "linked.localstorage"));
      EXPECT_TRUE(bytes_of(outside) == outside_bytes) << "the file behind the link was changed";
    } else {
      for (const auto& name : broken) EXPECT_EQ(bytes_of(dir / name), not_storage);
    }
    sqlite3_close(web);
  }
  fs::remove_all(dir);
  fs::remove_all(elsewhere);
}
