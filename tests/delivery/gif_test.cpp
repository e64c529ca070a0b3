#include <gtest/gtest.h>
#include <sys/stat.h>
#include <httplib.h>
#include <stdlib.h>

#include <atomic>
#include <thread>

#include "../net/loopback_server.h"
#include "delivery/gif_cache.h"
#include "delivery/window_paste.h"
#include "delivery_fixture.h"
#include "platform/fake/fake_focused_fields.h"
#include "test_files.h"

namespace pellorin::delivery {
namespace {

using platform::FakeClipboard;
using testing::FakeDesk;
using testing::TempDir;
using namespace std::chrono_literals;

TEST(GifCache, FileNames) {
  // SHA-256("https://x/a.gif") begins with these 16 digits.
  const std::string name = gif_cache_file_name("https://media.example/a.gif");
  ASSERT_EQ(name.size(), 20u);
  EXPECT_EQ(name.substr(16), ".gif");
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 16u);
  EXPECT_NE(gif_cache_file_name("https://media.example/a.gif?x=1").substr(0, 16), name.substr(0, 16));
  EXPECT_EQ(gif_cache_file_name("https://media.example/A.GIF").substr(16), ".jpg");
  EXPECT_EQ(gif_cache_file_name("https://media.example/v?f=.gif").substr(16), ".gif");
  EXPECT_EQ(gif_cache_file_name("abc").substr(0, 16), "ba7816bf8f01cfea");
  EXPECT_EQ(http_reason_phrase(404), "Not Found");
  EXPECT_EQ(http_reason_phrase(599), "<unknown status code>");
}

// A GIF service on loopback, and the cache folder pointed at a private folder.
class GifDownload : public ::testing::Test {
 protected:
  pellorin::testing::LoopbackServer http;
  httplib::Server& server = http.server;
  std::atomic<int> hits{0};
  TempDir cache;
  FakeDesk desk;

  void SetUp() override {
    ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    server.Get("/a.gif", [&](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.set_content("GIF89a-body", "image/gif");
    });
    server.Get("/empty.gif", [&](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    server.Get("/missing.gif", [&](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server.Get("/to-ftp.gif", [&](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("ftp://127.0.0.1/a.gif");
    });
    server.Get("/huge.gif", [&](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("image/gif", [](size_t offset, httplib::DataSink& sink) {
        static const std::string block(1 << 20, 'G');
        if (offset > 60ull * 1024 * 1024) return false;
        return sink.write(block.data(), block.size());
      });
    });
    server.Get("/broken.gif", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000, "image/gif", [](size_t, size_t, httplib::DataSink& sink) {
        sink.write("GIF89a", 6);
        return false;  // the connection drops after 6 of 1000 bytes
      });
    });
    // A host that sends a byte every 50 ms: never silent long enough to stall,
    // never done within a limit either (it gives up after 20 s of trying).
    server.Get("/trickle.gif", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000, "image/gif", [&](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset >= 400 || http.release) return false;
        std::this_thread::sleep_for(50ms);
        return sink.write("G", 1);
      });
    });
    http.start();
    // A chat that tells its focus, whose field shows a pasted GIF.
    desk.windows->put(5, {.title = "Chat", .pid = 7, .file_name = "telegram-desktop"});
    desk.services->fields = fields;
    fields->set(7, platform::FocusedField{true, "", "entry"});
    desk.keyboard->on_batch([this](std::span<const platform::KeyStroke> strokes) {
      if (platform::describe_batch(strokes) == "ctrl+v") fields->type(7, "\xEF\xBF\xBC");
    });
  }
  std::shared_ptr<platform::FakeFocusedFields> fields = std::make_shared<platform::FakeFocusedFields>();
  std::string url(const std::string& path) const { return http.url(path); }
  std::filesystem::path cached(const std::string& u) const {
    return cache.path() / "org.quembrel.pellorin" / gif_cache_file_name(u);
  }
  dispatch::Answer send(const std::string& u, json::Value target = nullptr) {
    return desk.call("download_and_copy_gif", {{"gif_url", u}, {"gif_title", "t"}, {"target_hwnd", target}});
  }
  std::vector<std::string> cache_files() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(cache.path() / "org.quembrel.pellorin", ec))
      names.push_back(e.path().filename().string());
    return names;
  }
};

TEST_F(GifDownload, DownloadsOnceThenSendsFromTheCache) {
  const std::string u = url("/a.gif");
  EXPECT_EQ(*send(u, 5), "null");
  EXPECT_EQ(std::get<FakeClipboard::Files>(desk.clipboard->content()).paths,
            std::vector<std::string>{cached(u).string()});
  std::ifstream in(cached(u));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "GIF89a-body");
  EXPECT_EQ(desk.log.lines(), (std::vector<std::string>{"clipboard files " + cached(u).string(), "wait 200",
                                                         "activate 5", "pause 50", "keys ctrl+v", "pause 100",
                                                         "keys enter"}));
  EXPECT_EQ(*send(u, 5), "null");
  EXPECT_EQ(hits.load(), 1);
  // Private to the user, as the database is.
  struct stat st {};
  ASSERT_EQ(::stat((cache.path() / "org.quembrel.pellorin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(cached(u).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(GifDownload, WithoutTargetTheActiveImWindowOrOnlyTheClipboard) {
  const std::string u = url("/a.gif");
  EXPECT_EQ(*send(u), "null");  // no IM window in front
  EXPECT_EQ(desk.log.lines(), std::vector<std::string>{"clipboard files " + cached(u).string()});
  desk.log.clear();
  desk.windows->set_foreground(5);
  EXPECT_EQ(*send(u), "null");
  EXPECT_EQ(desk.log.lines().back(), "keys enter");
  EXPECT_EQ(send(u, 77).error(), "Failed to set foreground window");
  EXPECT_TRUE(std::filesystem::exists(cached(u)));
}

// Where the chat tells nothing of its field, the GIF is pasted and left for
// the user's Enter.
TEST_F(GifDownload, IntoAChatThatTellsNothingNoEnterFollows) {
  fields->set(7, std::nullopt);
  const std::string u = url("/a.gif");
  EXPECT_EQ(send(u, 5).error(), kAttachmentPastedUnsent);
  EXPECT_EQ(desk.log.lines().back(), "keys ctrl+v");
}

TEST_F(GifDownload, EmptySuccessfulBodyIsCachedAndSent) {
  EXPECT_EQ(*send(url("/empty.gif"), 5), "null");
  EXPECT_EQ(std::filesystem::file_size(cached(url("/empty.gif"))), 0u);
}

TEST_F(GifDownload, FailuresLeaveNoFileBehind) {
  struct Row {
    std::string url;
    std::string expected_prefix;
  } rows[] = {
      {url("/missing.gif"), "Failed to download GIF: HTTP 404 Not Found"},
      {url("/to-ftp.gif"), "Failed to download GIF: "},
      {url("/huge.gif"), "Failed to download GIF: file too large"},
      {url("/broken.gif"), "Failed to read GIF data: "},
      {"ftp://127.0.0.1/a.gif", "Failed to download GIF: unsupported address"},
      {"file:///etc/passwd", "Failed to download GIF: unsupported address"},
      {"not a url", "Failed to download GIF: unsupported address"},
      {"http://127.0.0.1:1/a.gif", "Failed to download GIF: "},
  };
  for (const auto& r : rows) {
    auto a = send(r.url, 5);
    ASSERT_FALSE(a.ok()) << r.url;
    EXPECT_EQ(a.error().substr(0, r.expected_prefix.size()), r.expected_prefix) << r.url << ": " << a.error();
    EXPECT_EQ(cache_files(), std::vector<std::string>{}) << r.url;
  }
  EXPECT_TRUE(desk.log.lines().empty());
  EXPECT_EQ(send(url("/missing.gif")).error(), "Failed to download GIF: HTTP 404 Not Found");  // tried again
}

// A download is limited as a whole: a host that keeps trickling bytes fails it
// at the limit with its own text, and nothing is cached, put on the clipboard
// or pasted afterwards.
TEST_F(GifDownload, ATricklingHostFailsAtTheWholeDownloadLimit) {
  desk.services->gif_download_limit = 1s;
  desk.windows->set_foreground(5);
  for (json::Value target : {json::Value(5), json::Value(nullptr)}) {
    auto a = send(url("/trickle.gif"), target);
    ASSERT_FALSE(a.ok());
    // Cut while the body trickles in, or (on a slow machine) before its head came.
    const std::string why = std::string(gif_download_too_slow_text) + " (1 s)";
    EXPECT_TRUE(a.error() == "Failed to read GIF data: " + why || a.error() == "Failed to download GIF: " + why)
        << a.error();
    EXPECT_EQ(cache_files(), std::vector<std::string>{});
    EXPECT_TRUE(desk.log.lines().empty());
  }
  EXPECT_EQ(kGifDownloadLimit, 60s);
}

TEST_F(GifDownload, CacheFolderThatCannotBeMade) {
  const std::string blocker = cache.write("file", "x");
  ::setenv("XDG_CACHE_HOME", blocker.c_str(), 1);
  EXPECT_EQ(send(url("/a.gif")).error().substr(0, 34), "Failed to create cache directory: ");
  ::unsetenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  std::string saved = home ? home : "";
  ::unsetenv("HOME");
  EXPECT_EQ(send(url("/a.gif")).error(), "Failed to get cache directory: unknown path");
  if (!saved.empty()) ::setenv("HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace pellorin::delivery
