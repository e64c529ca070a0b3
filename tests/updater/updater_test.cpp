// The updater against a loopback server: manifest check, download with its
// events and limits, verification, and a real install into a copy of a small
// program that then runs as the new version.

#include "updater/updater.h"

#include <httplib.h>
#include <stdio.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "../net/loopback_server.h"
#include "signing.h"

namespace pellorin::updater {
namespace {

using testing::ScratchDir;
using testing::SigningKey;

// Serves the manifest and the packages on a free loopback port.
class UpdateServer {
 public:
  UpdateServer() {
    http_.server.Get("/manifest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.status = manifest_status_;
      res.set_content(manifest_, "application/json");
    });
    http_.server.Get("/package", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.set_content(package_, "application/octet-stream");
    });
    // The package without an announced length.
    http_.server.Get("/chunked", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
        std::string body;
        {
          std::lock_guard lock(mutex_);
          body = package_;
        }
        for (size_t at = 0; at < body.size(); at += 1000) sink.write(body.data() + at, std::min<size_t>(1000, body.size() - at));
        sink.done();
        return true;
      });
    });
    // Some bytes, then nothing until the test ends.
    http_.server.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1 << 20, "application/octet-stream", [this](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset == 0) return sink.write("0123456789", 10);
        std::unique_lock lock(mutex_);
        released_.wait(lock, [&] { return stopping_; });
        return false;
      });
    });
    http_.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    http_.start();
  }
  ~UpdateServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    released_.notify_all();
  }

  std::string url(const std::string& path) const { return http_.url(path); }
  void set_manifest(std::string body, int status = 200) {
    std::lock_guard lock(mutex_);
    manifest_ = std::move(body);
    manifest_status_ = status;
  }
  void set_package(std::string bytes) {
    std::lock_guard lock(mutex_);
    package_ = std::move(bytes);
  }

 private:
  std::mutex mutex_;  // guards the served content and stopping_
  std::condition_variable released_;
  bool stopping_ = false;
  std::string manifest_;
  int manifest_status_ = 200;
  std::string package_;
  pellorin::testing::LoopbackServer http_;  // last: stopped first, while the above still exist
};

std::string manifest(const std::string& version, const std::string& url, const std::string& signature,
                     const std::string& extra = R"("notes":"Fixes","pub_date":"2026-12-01T10:00:00Z",)") {
  return "{\"version\":\"" + version + "\"," + extra + "\"platforms\":{\"linux-x86_64\":{\"url\":\"" + url +
         "\",\"signature\":\"" + signature + "\"}}}";
}

std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

class UpdaterTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  SigningKey key{dir, "release"};
  UpdateServer server;
  ScratchDir install_dir;  // holds only the "executable" and what the updater leaves
  std::string package = std::string(50000, 'n') + "new version";

  void SetUp() override {
    testing::write_file(install_dir / "pellorin", "old version");
    testing::write_file(dir / "package", package);
    server.set_package(package);
  }

  UpdaterConfig config() {
    UpdaterConfig c;
    c.endpoint = server.url("/manifest.json");
    c.public_key = key.public_key_setting();
    c.current_version = "1.0.0";
    c.executable = install_dir / "pellorin";
    return c;
  }

  Update update_for(const std::string& path, const std::string& signature) {
    Update u;
    u.version = "2.0.0";
    u.current_version = "1.0.0";
    u.download_url = server.url(path);
    u.signature = signature;
    return u;
  }
};

TEST_F(UpdaterTest, CheckAnswersTheRecordOnlyForANewerVersion) {
  const std::string sig = testing::base64(key.sign(dir / "package"));
  const std::pair<const char*, bool> offers[] = {
      {"1.0.1", true}, {"v2.0.0", true}, {"1.0.0", false}, {"0.9.9", false}, {"1.0.0-rc.1", false}};
  for (const auto& [version, newer] : offers) {
    server.set_manifest(manifest(version, server.url("/package"), sig));
    auto checked = Updater(config()).check();
    ASSERT_TRUE(checked.ok()) << version << ": " << checked.error();
    ASSERT_EQ(checked->has_value(), newer) << version;
    if (!newer) continue;
    const Update& u = **checked;
    EXPECT_EQ(u.version, version);
    EXPECT_EQ(u.date, "2026-12-01T10:00:00Z");
    EXPECT_EQ(u.body, "Fixes");
    EXPECT_EQ(u.current_version, "1.0.0");
    EXPECT_EQ(u.download_url, server.url("/package"));
    EXPECT_EQ(u.signature, sig);
  }
  // Without notes and date the record has none.
  server.set_manifest(manifest("2.0.0", server.url("/package"), sig, ""));
  auto bare = Updater(config()).check();
  ASSERT_TRUE(bare.ok() && bare->has_value()) << (bare.ok() ? "" : bare.error());
  EXPECT_FALSE((*bare)->body.has_value());
  EXPECT_FALSE((*bare)->date.has_value());
}

TEST_F(UpdaterTest, CheckFailsWithATextForABadAnswerOrEndpoint) {
  struct Case {
    std::string manifest;
    int status;
    std::string endpoint;  // empty: the server's manifest
    std::string error;
  };
  const Case cases[] = {
      {"{}", 404, "", "update endpoint did not respond with a successful status code"},
      {"{}", 500, "", "update endpoint did not respond with a successful status code"},
      {"", 200, server.url("/missing"), "update endpoint did not respond with a successful status code"},
      {"[]", 200, "", "the update manifest is not a JSON object"},
      {R"({"notes":"x"})", 200, "", "the update manifest has no text `version`"},
      {R"({"version":"two"})", 200, "", "invalid version \"two\""},
      {R"({"version":"2.0.0","platforms":{"windows-x86_64":{}}})", 200, "",
       "the update manifest offers no package for linux-x86_64"},
      {R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"x"}}})", 200, "",
       "the update manifest has no text `signature` for linux-x86_64"},
      {"{}", 200, "http://updates.example.com/manifest.json", "the update endpoint must use https"},
      {"{}", 200, "ftp://127.0.0.1/manifest.json", "the update endpoint must use https"},
  };
  for (const auto& c : cases) {
    server.set_manifest(c.manifest, c.status);
    UpdaterConfig cfg = config();
    if (!c.endpoint.empty()) cfg.endpoint = c.endpoint;
    auto checked = Updater(cfg).check();
    ASSERT_FALSE(checked.ok()) << c.manifest;
    EXPECT_EQ(checked.error(), c.error);
  }
  server.set_manifest("{not json");
  auto unreadable = Updater(config()).check();
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().rfind("the update manifest is not valid JSON: ", 0), 0u) << unreadable.error();
}

TEST_F(UpdaterTest, DownloadReportsItsProgressAndVerifiesBothSignatureForms) {
  for (bool legacy : {false, true}) {
    const std::string sig = testing::base64(key.sign(dir / "package", legacy));
    for (const char* path : {"/package", "/chunked"}) {
      std::vector<DownloadEvent> events;
      auto downloaded = Updater(config()).download(update_for(path, sig), [&](const DownloadEvent& e) { events.push_back(e); });
      ASSERT_TRUE(downloaded.ok()) << path << ": " << downloaded.error();
      EXPECT_EQ(testing::read_file(downloaded->path()), package);
      EXPECT_EQ(downloaded->path().parent_path(), install_dir.path());

      ASSERT_GE(events.size(), 3u);
      EXPECT_EQ(events.front().kind, DownloadEvent::Kind::Started);
      EXPECT_EQ(events.front().content_length,
                std::string(path) == "/package" ? std::optional<uint64_t>(package.size()) : std::nullopt);
      EXPECT_EQ(events.back().kind, DownloadEvent::Kind::Finished);
      uint64_t received = 0;
      for (size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, DownloadEvent::Kind::Progress);
        received += events[i].chunk_length;
      }
      EXPECT_EQ(received, package.size());
    }
    // A package dropped without being installed takes its file with it.
    EXPECT_EQ(names_in(install_dir.path()), std::set<std::string>{"pellorin"});
  }
}

TEST_F(UpdaterTest, ARefusedDownloadLeavesNothingBehind) {
  SigningKey other{dir, "other"};
  const std::string good = testing::base64(key.sign(dir / "package"));
  const std::string foreign = testing::base64(other.sign(dir / "package"));
  testing::write_file(dir / "tampered", package + "!");
  const std::string tampered_sig = testing::base64(key.sign(dir / "tampered"));

  struct Case {
    std::string name;
    std::string path;
    std::string signature;
    uint64_t cap;
    std::string error;  // the start of the failure text
  };
  const Case cases[] = {
      {"tampered", "/package", tampered_sig, 200ull << 20, "the update package does not match its signature"},
      {"wrong key id", "/package", foreign, 200ull << 20, "the update package is signed with another key"},
      {"stalled", "/stall", good, 200ull << 20, "the update package download failed: "},
      {"oversized", "/package", good, 1000, "the update package is larger than 1000 bytes"},
      {"oversized, no length", "/chunked", good, 1000, "the update package is larger than 1000 bytes"},
      {"bad status", "/missing", good, 200ull << 20,
       "the update package download did not respond with a successful status code"},
  };
  for (const auto& c : cases) {
    UpdaterConfig cfg = config();
    cfg.max_package_bytes = c.cap;
    // Only the stalled case waits for the stall limit; on the others it would
    // only fail a download that a loaded machine made slow.
    if (c.path == "/stall") cfg.stall_limit = std::chrono::seconds(1);
    Update update = update_for(c.path, c.signature);
    bool finished = false;
    auto downloaded = Updater(cfg).download(update, [&](const DownloadEvent& e) {
      finished = finished || e.kind == DownloadEvent::Kind::Finished;
    });
    ASSERT_FALSE(downloaded.ok()) << c.name;
    EXPECT_EQ(downloaded.error().rfind(c.error, 0), 0u) << c.name << ": " << downloaded.error();
    EXPECT_EQ(names_in(install_dir.path()), std::set<std::string>{"pellorin"}) << c.name;
    EXPECT_EQ(testing::read_file(install_dir / "pellorin"), "old version") << c.name;
  }
}

TEST(UpdateAddress, HttpsEverywherePlainHttpOnlyToLoopback) {
  const std::pair<const char*, bool> cases[] = {
      {"https://updates.example.com/latest.json", true},
      {"HTTPS://updates.example.com/latest.json", true},
      {"http://127.0.0.1:8080/latest.json", true},
      {"http://127.1.2.3/latest.json", true},
      {"http://localhost:3010/latest.json", true},
      {"http://[::1]:3010/latest.json", true},
      {"http://user@127.0.0.1/latest.json", true},
      {"http://updates.example.com/latest.json", false},
      {"http://127.0.0.1.example.com/latest.json", false},
      {"http://127.0.0.1@updates.example.com/latest.json", false},
      {"http://localhost.example.com/latest.json", false},
      {"http://128.0.0.1/latest.json", false},
      {"ftp://127.0.0.1/latest.json", false},
      {"updates.example.com/latest.json", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(check_update_address(url, "the endpoint").ok(), allowed) << url;
}

// Runs a program and gives what it printed and its exit status.
std::pair<std::string, int> run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST_F(UpdaterTest, InstallReplacesTheProgramWhichRestartsAsTheNewVersion) {
  const std::filesystem::path app = install_dir / "pellorin";
  std::filesystem::copy_file(UPDATER_TEST_APP_OLD, app, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(app, std::filesystem::perms::owner_all);
  const std::string new_app = testing::read_file(UPDATER_TEST_APP_NEW);
  std::filesystem::copy_file(UPDATER_TEST_APP_NEW, dir / "new-app");
  server.set_package(new_app);

  for (bool legacy : {false, true}) {
    std::filesystem::copy_file(UPDATER_TEST_APP_OLD, app, std::filesystem::copy_options::overwrite_existing);
    server.set_manifest(manifest("2.0.0", server.url("/package"), testing::base64(key.sign(dir / "new-app", legacy))));
    auto [out, status] = run("'" + app.string() + "' '" + server.url("/manifest.json") + "' '" +
                             key.public_key_setting() + "' '" + (dir / "lock").string() + "'");
    const std::string size = std::to_string(new_app.size());
    EXPECT_EQ(out, "version 1.0.0\nlock taken\nstarted " + size + "\nfinished " + size +
                       "\nhanding over\nversion 2.0.0\nlock taken\nno update\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(testing::read_file(app), new_app);
    EXPECT_EQ(names_in(install_dir.path()), std::set<std::string>{"pellorin"});
  }

  // A second download, still under way at the exec, leaves no file beside the new program.
  std::filesystem::copy_file(UPDATER_TEST_APP_OLD, app, std::filesystem::copy_options::overwrite_existing);
  auto [out, status] = run("'" + app.string() + "' '" + server.url("/manifest.json") + "' '" +
                           key.public_key_setting() + "' '" + (dir / "lock").string() + "' '" +
                           server.url("/stall") + "'");
  EXPECT_NE(out.find("second download under way\nstarted"), std::string::npos) << out;
  EXPECT_NE(out.find("handing over\nversion 2.0.0\n"), std::string::npos) << out;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(names_in(install_dir.path()), std::set<std::string>{"pellorin"});
}

}  // namespace
}  // namespace pellorin::updater
