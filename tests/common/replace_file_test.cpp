// Replacing a file under faults: a full file system (no block, no inode),
// names planted at every temporary name, links the kernel will not follow,
// and the attributes a replaced file keeps. The full file systems are small
// tmpfs mounts in a mount namespace of this process's own (see main), so
// whatever a test leaves mounted goes with the process.

#include "common/replace_file.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <vector>

#include "as_user.h"

using namespace pellorin;
namespace fs = std::filesystem;

#ifndef MS_NOSYMFOLLOW
#define MS_NOSYMFOLLOW 256
#endif

namespace {

// Set once in main, before any thread runs.
bool g_private_mounts = false;  // tmpfs may be mounted
bool g_real_root = false;       // may act as other users

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const std::string& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Text that differs at every line, so a cut or a mix shows.
std::string content(char tag, size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line) text += tag + std::to_string(line) + " of a library file\n";
  text.resize(size);
  return text;
}

std::string outcome(const Result<void>& r) { return r.ok() ? "ok" : r.error(); }

using test_support::as_user;
using test_support::kNobody;
constexpr uid_t kOtherUser = 4321;

// A small tmpfs of its own, unmounted at the end (and with the process's
// mount namespace in any case).
class SmallFileSystem {
 public:
  explicit SmallFileSystem(unsigned long flags = 0) {
    char tmpl[] = "/tmp/pellorin-replace-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return;
    dir_ = tmpl;
    mounted_ = ::mount("tmpfs", tmpl, "tmpfs", flags, "size=256k,nr_inodes=64,mode=0755") == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    if (!dir_.empty()) ::rmdir(dir_.c_str());
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
  bool mounted_ = false;
  std::string error_;
};

// Takes every block that is left, then (when asked) every inode.
void fill(const fs::path& dir, bool inodes) {
  {
    std::string block(4096, 'z');
    FILE* f = std::fopen((dir / "filler").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    std::fclose(f);
    // The last partial block too.
    int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_APPEND);
    while (::write(fd, "z", 1) == 1) {
    }
    ::close(fd);
  }
  if (!inodes) return;
  for (int i = 0;; ++i) {
    int fd = ::open((dir / ("inode-" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
      ASSERT_EQ(errno, ENOSPC);
      break;
    }
    ::close(fd);
  }
}

// Where the file being replaced stands on a full file system.
enum class Place {
  plain,               // alone in a folder of the caller's
  hard_linked,         // with a second name
  former_temp_folder,  // a folder sits at the fixed temporary name of earlier versions
  long_name,           // 250 bytes, no room for a temporary name made of it whole
  no_new_files,        // in a folder that takes no new file (as another user)
  sticky_other_owner,  // another user's writable file in a sticky folder (as another user)
};

struct FullCase {
  const char* what;
  Place place;
  bool no_inodes;
  size_t new_size;
  bool replaced;  // else: refused with "No space left" and all as it was
};

void run_full_case(const FullCase& c) {
  SCOPED_TRACE(c.what);
  SmallFileSystem small;
  ASSERT_TRUE(small.mounted()) << small.error();
  fs::path box = small.dir() / "box";
  fs::create_directory(box);
  std::string name = c.place == Place::long_name ? std::string(250, 'n') : "library.json";
  std::string target = (box / name).string();
  std::string second = (box / "also.json").string();
  const std::string old_text = content('o', 30 * 1024);
  const std::string new_text = content('n', c.new_size);
  put(target, old_text);
  uid_t writer = ::geteuid();
  switch (c.place) {
    case Place::hard_linked:
      fs::create_hard_link(target, second);
      break;
    case Place::former_temp_folder:
      fs::create_directory(box / ".library.json.pellorin-export.tmp");
      break;
    case Place::no_new_files:
      writer = kNobody;
      ASSERT_EQ(::chown(target.c_str(), kNobody, kNobody), 0);
      ASSERT_EQ(::chmod(box.c_str(), 0555), 0);
      break;
    case Place::sticky_other_owner:
      writer = kNobody;
      ASSERT_EQ(::chown(target.c_str(), kOtherUser, kOtherUser), 0);
      ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
      ASSERT_EQ(::chmod(box.c_str(), 01777), 0);
      break;
    default:
      break;
  }
  fill(small.dir(), c.no_inodes);
  const auto before = names_in(box);

  auto write = [&] { return outcome(write_file_replacing(target, new_text)); };
  std::string answer = writer == ::geteuid() ? write() : as_user(writer, write);
  if (c.replaced) {
    EXPECT_EQ(answer, "ok");
    EXPECT_EQ(slurp(target), new_text);
    if (c.place == Place::hard_linked) {
      EXPECT_EQ(slurp(second), new_text);
    }
  } else {
    EXPECT_EQ(answer, "No space left on device (os error 28)");
    EXPECT_TRUE(slurp(target) == old_text) << "the old file was changed; it holds " << slurp(target).size()
                                           << " bytes";
    if (c.place == Place::hard_linked) {
      EXPECT_TRUE(slurp(second) == old_text);
    }
  }
  EXPECT_EQ(names_in(box), before);  // no temporary file stays
  ::chmod(box.c_str(), 0755);
}

TEST(ReplaceFileOnAFullDisk, AReplacementWithoutRoomLeavesTheOldFileWhole) {
  if (!g_private_mounts) GTEST_SKIP() << "no mount namespace of our own for a small tmpfs (needs root or user namespaces)";
  const FullCase cases[] = {
      {"replaced by a rename, no block left", Place::plain, false, 64 * 1024, false},
      {"replaced by a rename, no block and no inode left", Place::plain, true, 64 * 1024, false},
      {"a folder at the former temporary name", Place::former_temp_folder, false, 64 * 1024, false},
      {"a name with no room for the former temporary name", Place::long_name, false, 64 * 1024, false},
      {"other hard links, no block left", Place::hard_linked, false, 64 * 1024, false},
      {"other hard links, a shorter content needs no new block", Place::hard_linked, false, 10 * 1024, true},
  };
  for (const auto& c : cases) run_full_case(c);
}

TEST(ReplaceFileOnAFullDisk, AFileWrittenInPlaceForAnotherUserStaysWholeWithoutRoom) {
  if (!g_private_mounts) GTEST_SKIP() << "no mount namespace of our own for a small tmpfs (needs root or user namespaces)";
  if (!g_real_root) GTEST_SKIP() << "needs root to act as other users";
  const FullCase cases[] = {
      {"a folder that takes no new file", Place::no_new_files, false, 64 * 1024, false},
      {"a folder that takes no new file, a shorter content", Place::no_new_files, false, 10 * 1024, true},
      {"a sticky folder around another user's file, no inode left", Place::sticky_other_owner, true, 64 * 1024,
       false},
  };
  for (const auto& c : cases) run_full_case(c);
}

class ReplaceFileNames : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pellorin-replace-names-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    set_temporary_name_source([this] { return part(given_++); });
  }
  void TearDown() override {
    set_temporary_name_source({});
    fs::remove_all(dir_);
  }
  static std::string part(int n) {
    std::string text = std::to_string(n);
    return std::string(12 - text.size(), '0') + text;
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
  int given_ = 0;
};

// Whatever sits at the names a write tries is passed over, and left as it is.
TEST_F(ReplaceFileNames, EveryNameTakenIsPassedOverAndNothingPlantedIsTouched) {
  const std::string target = path("library.json");
  put(target, "the previous library");
  put(path("unrelated.txt"), "keep me");
  auto planted = [&](int n) { return path(temporary_file_name("library.json", part(n))); };
  fs::create_directory(planted(0));
  fs::create_symlink(path("unrelated.txt"), planted(1));
  ASSERT_EQ(::mkfifo(planted(2).c_str(), 0600), 0);
  fs::create_symlink(path("nowhere"), planted(3));

  ASSERT_EQ(outcome(write_file_replacing(target, "the new library")), "ok");
  EXPECT_EQ(slurp(target), "the new library");
  EXPECT_EQ(slurp(path("unrelated.txt")), "keep me");
  EXPECT_TRUE(fs::is_directory(planted(0)) && fs::is_empty(planted(0)));
  EXPECT_TRUE(fs::is_symlink(planted(1)));
  EXPECT_TRUE(fs::is_fifo(planted(2)));
  EXPECT_FALSE(fs::exists(path("nowhere")));

  // A folder at every name the next write tries: it gives up, the file whole.
  for (int n = given_; n < given_ + kTemporaryNameTries; ++n) fs::create_directory(planted(n));
  const auto before = names_in(dir_);
  EXPECT_EQ(outcome(write_file_replacing(target, "a third library")), "File exists (os error 17)");
  EXPECT_EQ(slurp(target), "the new library");
  EXPECT_EQ(names_in(dir_), before);
}

TEST_F(ReplaceFileNames, TemporaryFilesLeftByKilledWritesAreRemovedButNotOtherUsersOrOtherTargets) {
  const std::string target = path("library.json");
  put(target, "old");
  const std::string mine = path(temporary_file_name("library.json", "killedhalfwy"));
  const std::string theirs = path(temporary_file_name("library.json", "nottheirsyet"));
  const std::string other_target = path(temporary_file_name("other.json", "killedhalfwy"));
  for (const auto& p : {mine, theirs, other_target}) put(p, "half a library");
  if (g_real_root) {
    ASSERT_EQ(::chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
  }
  ASSERT_EQ(outcome(write_file_replacing(target, "new")), "ok");
  EXPECT_FALSE(fs::exists(mine));
  EXPECT_EQ(fs::exists(theirs), g_real_root);
  EXPECT_TRUE(fs::exists(other_target));
  // The temporary name of a long target stays within the file system's
  // limit, and cuts the target's name between two characters.
  std::string long_name = std::string(151, 'n');
  for (int i = 0; i < 34; ++i) long_name += "\xe5\xad\x97";  // 字
  for (const auto& name : {std::string(255, 'n'), long_name}) {
    const std::string temp = temporary_file_name(name, part(0));
    EXPECT_LE(temp.size(), 255u);
    const std::string stem = temp.substr(1, temp.size() - 1 - std::string(".000000000000.pellorin-tmp").size());
    ASSERT_EQ(name.substr(0, stem.size()), stem);
    EXPECT_NE(static_cast<unsigned char>(name[stem.size()]) & 0xC0, 0x80);
  }
}

// The kernel follows the target's link, so its guards apply: on a file system
// mounted "nosymfollow" it follows none, and nothing is written through one.
TEST(ReplaceFileLinks, TheKernelFollowsTheLinkUnderItsOwnGuards) {
  if (!g_private_mounts) GTEST_SKIP() << "no mount namespace of our own for a small tmpfs (needs root or user namespaces)";
  SmallFileSystem guarded(MS_NOSYMFOLLOW);
  if (!guarded.mounted()) GTEST_SKIP() << "no nosymfollow mount here: " << guarded.error();
  const fs::path& d = guarded.dir();
  put((d / "real.json").string(), "old");
  fs::create_symlink("real.json", d / "link.json");
  fs::create_symlink("made.json", d / "dangling.json");
  struct Row {
    std::string through;
    std::string real;
    std::string real_after;  // "" for no file
  };
  const Row rows[] = {
      {(d / "link.json").string(), (d / "real.json").string(), "old"},
      {(d / "dangling.json").string(), (d / "made.json").string(), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.through);
    EXPECT_EQ(outcome(write_file_replacing(row.through, "new")), "Too many levels of symbolic links (os error 40)");
    EXPECT_TRUE(fs::is_symlink(row.through));
    EXPECT_EQ(fs::exists(row.real) ? slurp(row.real) : "", row.real_after);
  }
  EXPECT_EQ(names_in(d), (std::set<std::string>{"dangling.json", "link.json", "real.json"}));
}

// In a sticky folder open to all, the kernel follows another user's link only
// for that user or the folder's owner (fs.protected_symlinks).
TEST(ReplaceFileLinks, AnotherUsersLinkInAStickyFolderIsNotFollowed) {
  if (!g_real_root) GTEST_SKIP() << "needs root to act as other users";
  if (slurp("/proc/sys/fs/protected_symlinks").substr(0, 1) != "1")
    GTEST_SKIP() << "fs.protected_symlinks is off on this machine";
  char tmpl[] = "/tmp/pellorin-replace-sticky-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  ASSERT_EQ(::chmod(tmpl, 01777), 0);
  const std::string real = (dir / "victim.json").string();
  const std::string link = (dir / "export.json").string();
  put(real, "old");
  ASSERT_EQ(::chown(real.c_str(), kNobody, kNobody), 0);
  fs::create_symlink(real, link);
  ASSERT_EQ(::lchown(link.c_str(), kOtherUser, kOtherUser), 0);
  EXPECT_EQ(as_user(kNobody, [&] { return outcome(write_file_replacing(link, "new")); }),
            "Permission denied (os error 13)");
  EXPECT_EQ(slurp(real), "old");
  fs::remove_all(dir);
}

// Raw POSIX ACLs as the kernel keeps them in "system.posix_acl_*".
std::string acl_bytes(std::initializer_list<std::tuple<uint16_t, uint16_t, uint32_t>> entries) {
  std::string bytes;
  auto add = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  add(2, 4);
  for (const auto& [tag, perm, id] : entries) {
    add(tag, 2);
    add(perm, 2);
    add(id, 4);
  }
  return bytes;
}
constexpr uint32_t kNoId = 0xffffffff;
const std::string kAcl = acl_bytes({{0x01, 6, kNoId}, {0x02, 6, kOtherUser}, {0x04, 4, kNoId}, {0x10, 6, kNoId},
                                    {0x20, 4, kNoId}});

std::optional<std::string> attribute(const std::string& path, const char* name) {
  char buffer[4096];
  ssize_t n = ::getxattr(path.c_str(), name, buffer, sizeof buffer);
  if (n < 0) return std::nullopt;
  return std::string(buffer, static_cast<size_t>(n));
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(ReplaceFileAttributes, AReplacedFileKeepsItsAttributesAndAclAndLosesItsSetIdBits) {
  char tmpl[] = "/tmp/pellorin-replace-attrs-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  const std::string probe = (dir / "probe").string();
  put(probe, "");
  const bool user_attributes = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
  const bool acls = ::setxattr(probe.c_str(), "system.posix_acl_access", kAcl.data(), kAcl.size(), 0) == 0;
  fs::remove(probe);

  std::vector<std::string> skipped;
  auto replaced = [&](const std::string& name, const std::function<void(const std::string&)>& prepare) {
    const std::string p = (dir / name).string();
    put(p, "old");
    prepare(p);
    EXPECT_EQ(outcome(write_file_replacing(p, "new")), "ok") << name;
    EXPECT_EQ(slurp(p), "new") << name;
    return p;
  };

  // Set-id bits go as a write by the kernel takes them; other bits stay.
  struct ModeRow {
    mode_t before, after;
  };
  for (const auto& row : {ModeRow{06775, 0775}, ModeRow{04644, 0644}, ModeRow{02664, 02664}, ModeRow{01640, 01640}}) {
    auto p = replaced("mode", [&](const std::string& p) { ASSERT_EQ(::chmod(p.c_str(), row.before), 0); });
    EXPECT_EQ(mode_of(p), row.after) << std::oct << row.before;
  }

  if (user_attributes) {
    auto p = replaced("user-attribute", [](const std::string& p) {
      ASSERT_EQ(::setxattr(p.c_str(), "user.origin", "kept", 4, 0), 0);
    });
    EXPECT_EQ(attribute(p, "user.origin"), std::optional<std::string>("kept"));
  } else {
    skipped.push_back("user attributes (the file system keeps none)");
  }

  if (acls) {
    std::string kept_acl;
    auto p = replaced("acl", [&](const std::string& p) {
      ASSERT_EQ(::setxattr(p.c_str(), "system.posix_acl_access", kAcl.data(), kAcl.size(), 0), 0);
      kept_acl = attribute(p, "system.posix_acl_access").value_or("");
    });
    EXPECT_EQ(attribute(p, "system.posix_acl_access"), std::optional<std::string>(kept_acl));
    EXPECT_EQ(mode_of(p), 0664u);

    // A folder's default ACL does not give a file that had none an ACL.
    fs::create_directory(dir / "inherits");
    auto q = replaced("inherits/plain", [&](const std::string& p) {
      ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
      ASSERT_EQ(::setxattr((dir / "inherits").c_str(), "system.posix_acl_default", kAcl.data(), kAcl.size(), 0), 0);
    });
    EXPECT_EQ(attribute(q, "system.posix_acl_access"), std::nullopt);
    EXPECT_EQ(mode_of(q), 0640u);
  } else {
    skipped.push_back("ACLs (the file system keeps none)");
  }

  if (g_real_root) {
    // File capabilities (version 2: CAP_NET_BIND_SERVICE permitted) go as set-id bits do.
    std::string caps(20, '\0');
    caps[3] = 0x02;
    caps[0] = 0x01;
    caps[5] = 0x04;  // bit 10
    auto p = replaced("capabilities", [&](const std::string& p) {
      ASSERT_EQ(::setxattr(p.c_str(), "security.capability", caps.data(), caps.size(), 0), 0) << std::strerror(errno);
    });
    EXPECT_EQ(attribute(p, "security.capability"), std::nullopt);
  } else {
    skipped.push_back("file capabilities (needs root)");
  }
  fs::remove_all(dir);
  if (!skipped.empty()) {
    std::string text;
    for (const auto& s : skipped) text += (text.empty() ? "" : "; ") + s;
    GTEST_SKIP() << "checked all but: " << text;
  }
}

// A mount namespace of this process's own: as root directly, otherwise in a
// user namespace where this user is root (where the kernel allows one).
bool enter_private_mount_namespace() {
  if (::geteuid() != 0) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    auto write_text = [](const char* file, const std::string& text) {
      std::ofstream out(file);
      out << text;
      return static_cast<bool>(out.flush());
    };
    if (!write_text("/proc/self/setgroups", "deny") || !write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  } else if (::unshare(CLONE_NEWNS) != 0) {
    return false;
  }
  // Nothing mounted here reaches the rest of the machine.
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  g_real_root = ::geteuid() == 0;
  g_private_mounts = enter_private_mount_namespace();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
