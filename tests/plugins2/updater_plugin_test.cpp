// The updater plugin against a loopback manifest, with packages signed by
// Debian's minisign: the update record, progress on the page's channel, and
// refused packages that leave nothing beside the executable. The install that
// replaces the process is exercised by the updater's own tests and end to end.

#include "desktop/plugins/updater_plugin.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "../net/loopback_server.h"
#include "../updater/signing.h"
#include "dispatch/task_runtime.h"
#include "plugin_call.h"

using namespace pellorin;
using namespace pellorin::desktop;
using namespace pellorin::desktop::plugins;
using namespace pellorin::desktop::testing;
using namespace pellorin::updater::testing;
using namespace std::chrono_literals;

namespace {

class UpdaterPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "pellorin", "the running program");
    package = std::string(300 * 1024, 'p');
    write_file(dir / "package.bin", package);
    http.server.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      res.status = manifest_status;
      res.set_content(manifest, "application/json");
    });
    http.server.Get("/package.bin", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(served_package, "application/octet-stream");
    });
    http.start();
  }

  std::string url(const std::string& path) const { return http.url(path); }

  // The manifest of version `version`, its package signed by `signer`.
  void offer(const std::string& version, const SigningKey& signer, bool legacy = false) {
    std::string signature = base64(signer.sign(dir / "package.bin", legacy));
    manifest = R"({"version":")" + version + R"(","notes":"Fixes","pub_date":"2026-12-01T10:00:00Z","platforms":{"linux-x86_64":{"url":")" +
               url("/package.bin") + R"(","signature":")" + signature + R"("}}})";
    served_package = package;
  }

  std::unique_ptr<UpdaterCommands> commands_with(const SigningKey& trusted) {
    updater::UpdaterConfig config;
    config.endpoint = url("/latest.json");
    config.public_key = trusted.public_key_setting();
    config.current_version = "0.8.0";
    config.executable = dir / "pellorin";
    return std::make_unique<UpdaterCommands>(config, updater::InstallHooks{},
                                             [this](std::function<void()> t) { runtime.spawn(std::move(t)); },
                                             channels.sender());
  }

  std::string call(UpdaterCommands& c, const std::string& command, const std::string& args) {
    Answer a;
    c.call(plugin_call("updater", command, args), a.reply());
    return a.get();
  }

  // The update's rid from a check that found one.
  uint64_t check(UpdaterCommands& c) {
    auto v = json::parse(call(c, "check", "{}").substr(3));
    return v.ok() && v->find("rid") ? v->find("rid")->as_uint() : 0;
  }

  std::vector<std::string> files_in_dir() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename() != "package.bin" && e.path().extension() != ".minisig" && e.path().extension() != ".pub" &&
          e.path().extension() != ".key")
        names.push_back(e.path().filename().string());
    return names;
  }

  ScratchDir dir;
  SigningKey key{dir, "release"};
  std::string package, served_package, manifest;
  int manifest_status = 200;
  pellorin::testing::LoopbackServer http;
  Channels channels;
  dispatch::TaskRuntime runtime{2};
};

TEST_F(UpdaterPluginTest, CheckAnswersTheRecordOfANewerVersionOnly) {
  auto commands = commands_with(key);
  offer("0.8.0", key);
  EXPECT_EQ(call(*commands, "check", "{}"), "ok:null");
  offer("0.7.9", key);
  EXPECT_EQ(call(*commands, "check", "{}"), "ok:null");
  offer("0.9.0", key);
  EXPECT_EQ(call(*commands, "check", "{}"),
            R"(ok:{"body":"Fixes","currentVersion":"0.8.0","date":"2026-12-01T10:00:00Z","rid":1,"version":"0.9.0"})");
  manifest_status = 500;
  EXPECT_EQ(call(*commands, "check", "{}"), "err:update endpoint did not respond with a successful status code");
}

TEST_F(UpdaterPluginTest, DownloadReportsProgressOnTheChannel) {
  auto commands = commands_with(key);
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "pre-hashed signature");
    offer("0.9.0", key, legacy);
    uint64_t rid = check(*commands);
    uint64_t channel = legacy ? 11 : 10;
    EXPECT_EQ(call(*commands, "download", R"({"rid":)" + std::to_string(rid) + R"(,"on_event":"__CHANNEL__:)" +
                                             std::to_string(channel) + R"("})"),
              "ok:null");
    auto events = channels.of(channel);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), R"({"data":{"contentLength":307200},"event":"Started"})");
    EXPECT_EQ(events.back(), R"({"event":"Finished"})");
    uint64_t received = 0;
    for (size_t i = 1; i + 1 < events.size(); ++i) {
      auto e = json::parse(events[i]);
      ASSERT_EQ(e->find("event")->as_string(), "Progress") << events[i];
      received += e->find("data")->find("chunkLength")->as_uint();
    }
    EXPECT_EQ(received, package.size());
  }
}

TEST_F(UpdaterPluginTest, RefusedPackagesLeaveNothingBehind) {
  SigningKey other{dir, "other"};
  struct Row {
    std::string name;
    const SigningKey* trusted;
    bool tamper;
    std::string answer_start;
  } rows[] = {
      {"tampered package", &key, true, "err:the update package does not match its signature"},
      {"another key", &other, false, "err:the update package is signed with another key"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto commands = commands_with(*row.trusted);
    offer("0.9.0", key);
    if (row.tamper) served_package[1000] ^= 1;
    uint64_t rid = check(*commands);
    std::string rid_text = std::to_string(rid);
    std::string answer = call(*commands, "download_and_install", R"({"rid":)" + rid_text + R"(,"on_event":"__CHANNEL__:3"})");
    EXPECT_TRUE(answer.starts_with(row.answer_start)) << answer;
    EXPECT_EQ(files_in_dir(), std::vector<std::string>{"pellorin"});
    EXPECT_EQ(read_file(dir / "pellorin"), "the running program");
    EXPECT_EQ(call(*commands, "install", R"({"rid":)" + rid_text + "}"),
              "err:the update has not been downloaded; download it before installing");
  }
}

TEST_F(UpdaterPluginTest, ArgumentFaultsHaveTexts) {
  auto commands = commands_with(key);
  offer("0.9.0", key);
  std::string rid = std::to_string(check(*commands));
  struct Row {
    std::string command, args, answer;
  } rows[] = {
      {"download", R"({"rid":42,"on_event":"__CHANNEL__:1"})", "err:the update 42 is not known; check for updates first"},
      {"download", R"({"rid":)" + rid + "}",
       "err:invalid args `on_event` for command `plugin:updater|download`: command plugin:updater|download missing required key on_event"},
      {"download", R"({"rid":)" + rid + R"(,"on_event":"nope"})",
       "err:invalid args `on_event` for command `plugin:updater|download`: expected a channel, found string \"nope\""},
      {"restart", "{}", "err:Command plugin:updater|restart not found"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command + " " + row.args);
    EXPECT_EQ(call(*commands, row.command, row.args), row.answer);
  }
}

TEST(UpdaterPluginConfigTest, TakesTheConfiguredEndpointKeyAndVersion) {
  context::AppConfiguration config;
  config.version = "0.8.0";
  config.plugins["updater"] = json::Value(json::Object{
      {"endpoints", json::Value(json::Array{json::Value("https://updates.example/latest.json")})},
      {"pubkey", json::Value("S0VZ")},
  });
  auto c = updater_config(config);
  EXPECT_EQ(c.endpoint, "https://updates.example/latest.json");
  EXPECT_EQ(c.public_key, "S0VZ");
  EXPECT_EQ(c.current_version, "0.8.0");
}

}  // namespace
