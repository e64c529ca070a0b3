// The library file on disk: replacing it whole or not at all, following links,
// keeping permissions, and refusing what is no regular file when reading.

#include "library/library_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <filesystem>

#include "../common/as_user.h"
#include "library_fixture.h"

namespace pellorin::library {
namespace {

using library::testing::put;
using library::testing::slurp;
using library::testing::with_file_size_limit;

namespace fs = std::filesystem;

std::string outcome(const Result<void>& r) { return r.ok() ? "ok" : r.error(); }

class LibraryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pellorin-library-file-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Files in the folder besides the ones a test made itself.
  size_t entries() const { return std::distance(fs::directory_iterator(dir_), fs::directory_iterator()); }
  // Runs `work` as a caller whom access rights bind: root may write any file
  // and folder, so under root the folder and its files go to another user,
  // who runs it.
  std::string as_caller(const std::function<std::string()>& work) const {
    if (::geteuid() != 0) return work();
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      if (::lchown(e.path().c_str(), test_support::kNobody, test_support::kNobody) != 0) return "chown failed";
    if (::chown(dir_.c_str(), test_support::kNobody, test_support::kNobody) != 0) return "chown failed";
    return test_support::as_user(test_support::kNobody, work);
  }

  fs::path dir_;
};

TEST_F(LibraryFileTest, CreatesAndReplacesTheWholeContent) {
  auto p = path("library.json");
  ASSERT_TRUE(write_file_replacing(p, "first, and longer than the second").ok());
  ASSERT_TRUE(write_file_replacing(p, "second").ok());
  EXPECT_EQ(slurp(p), "second");
  EXPECT_EQ(entries(), 1u);  // no temporary file stays behind

  auto read = read_regular_file(p);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, "second");
}

TEST_F(LibraryFileTest, KeepsPermissionsAndWritesThroughLinks) {
  auto real = path("real.json");
  put(real, "old");
  ::chmod(real.c_str(), 0640);
  fs::create_directory(dir_ / "links");
  auto link = (dir_ / "links" / "via-link.json").string();
  fs::create_symlink("../real.json", link);  // relative to the link's folder

  ASSERT_TRUE(write_file_replacing(link, "new").ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(real), "new");
  struct stat st;
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "links"), fs::directory_iterator()), 1);

  // A dangling link names the file to create.
  auto dangling = path("dangling.json");
  fs::create_symlink("created.json", dangling);
  ASSERT_TRUE(write_file_replacing(dangling, "made").ok());
  EXPECT_EQ(slurp(path("created.json")), "made");
}

TEST_F(LibraryFileTest, FailuresAnswerTheSystemTextAndCreateNothing) {
  fs::create_directory(dir_ / "sub");
  struct Case {
    std::string target;
    std::string text;
  };
  const Case cases[] = {
      {path("sub"), "Is a directory (os error 21)"},
      {path("sub") + "/", "Is a directory (os error 21)"},
      {path("missing/library.json"), "No such file or directory (os error 2)"},
      {"", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto r = write_file_replacing(c.target, "x");
    ASSERT_FALSE(r.ok()) << c.target;
    EXPECT_EQ(r.error(), c.text) << c.target;
  }
  EXPECT_EQ(entries(), 1u);
  EXPECT_TRUE(fs::is_empty(dir_ / "sub"));
}

TEST_F(LibraryFileTest, AFileTheCallerMayNotWriteIsRefused) {
  auto p = path("locked.json");
  put(p, "old");
  ::chmod(p.c_str(), 0444);
  std::string answer = as_caller([&] { return outcome(write_file_replacing(p, "new")); });
  EXPECT_EQ(answer, "Permission denied (os error 13)");
  EXPECT_EQ(slurp(p), "old");
}

// A folder that takes no new file still lets the caller rewrite a file it may
// write, as writing the file directly always did.
TEST_F(LibraryFileTest, AFolderWithoutWriteAccessRewritesTheFileInPlace) {
  auto p = path("library.json");
  put(p, "old");
  std::string answer = as_caller([&] {
    ::chmod(dir_.c_str(), 0555);
    std::string rewritten = outcome(write_file_replacing(p, "new"));
    std::string fresh = outcome(write_file_replacing(path("other.json"), "x"));
    ::chmod(dir_.c_str(), 0755);
    return rewritten + " / " + fresh;
  });
  EXPECT_EQ(answer, "ok / Permission denied (os error 13)");
  EXPECT_EQ(slurp(p), "new");
}

TEST_F(LibraryFileTest, AStickyFolderAroundAnotherUsersFileIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another user";
  ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);
  auto p = path("shared.json");
  put(p, "old content");
  ASSERT_EQ(::chown(p.c_str(), 4321, 4321), 0);
  ASSERT_EQ(::chmod(p.c_str(), 0666), 0);
  std::string answer = test_support::as_user(test_support::kNobody, [&] {
    auto r = write_file_replacing(p, "new");
    return r.ok() ? std::string("ok") : r.error();
  });
  EXPECT_EQ(answer, "ok");
  EXPECT_EQ(slurp(p), "new");
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);  // the same file, still the other user's
  EXPECT_EQ(entries(), 1u);
}

TEST_F(LibraryFileTest, AFileWithOtherHardLinksKeepsThemAll) {
  auto p = path("library.json");
  auto other = path("also.json");
  put(p, "old");
  fs::create_hard_link(p, other);
  ASSERT_TRUE(write_file_replacing(p, "new").ok());
  EXPECT_EQ(slurp(p), "new");
  EXPECT_EQ(slurp(other), "new");
  EXPECT_EQ(fs::hard_link_count(p), 2u);
  EXPECT_EQ(entries(), 2u);
}

TEST_F(LibraryFileTest, ATemporaryFileLeftByAKilledExportIsRemovedByTheNext) {
  auto p = path("library.json");
  put(path(".library.json.pellorin-export.tmp"), "half an export");
  ASSERT_TRUE(write_file_replacing(p, "whole").ok());
  EXPECT_EQ(slurp(p), "whole");
  EXPECT_EQ(entries(), 1u);

  // A name with no room for the temporary one: the file is written directly.
  std::string long_name(250, 'n');
  ASSERT_TRUE(write_file_replacing(path(long_name), "direct").ok());
  EXPECT_EQ(slurp(path(long_name)), "direct");
  EXPECT_EQ(entries(), 2u);
}

TEST_F(LibraryFileTest, AWriteThatFailsHalfwayLeavesTheOldFileWhole) {
  auto p = path("library.json");
  put(p, "the previous library");
  Result<void> r = ok();
  with_file_size_limit(64, [&] { r = write_file_replacing(p, std::string(4096, 'x')); });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "File too large (os error 27)");
  EXPECT_EQ(slurp(p), "the previous library");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(LibraryFileTest, ReadingRefusesWhatIsNoRegularFile) {
  auto fifo = path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string source;
    std::string text;
  };
  const Case cases[] = {
      {fifo, "Invalid argument (os error 22)"},  // no writer: must not wait for one
      {dir_.string(), "Is a directory (os error 21)"},
      {"/dev/zero", "Invalid argument (os error 22)"},  // would never end
      {path("missing.json"), "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto r = read_regular_file(c.source);
    ASSERT_FALSE(r.ok()) << c.source;
    EXPECT_EQ(r.error(), c.text) << c.source;
  }
}

TEST(CheckUtf8, AcceptsUtf8AndNothingElse) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x98\x80", true},  // 你好 and an emoji
      {std::string("nul\0inside", 10), true},
      {"\xff", false},
      {"\xc3", false},              // cut short
      {"\xc3\x28", false},          // bad continuation
      {"\xc0\xaf", false},          // overlong "/"
      {"\xe0\x80\xaf", false},      // overlong, three bytes
      {"\xed\xa0\x80", false},      // a UTF-16 surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    auto r = check_utf8(c.bytes);
    EXPECT_EQ(r.ok(), c.valid) << ::testing::PrintToString(c.bytes);
    if (!r.ok()) {
      EXPECT_EQ(r.error(), "stream did not contain valid UTF-8");
    }
  }
}

}  // namespace
}  // namespace pellorin::library
