#include "common/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <optional>

#include "common/local_file.h"

namespace pellorin {
namespace {

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports the error close gives (a late write error on some
  // file systems).
  int close_checked() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

Failure os_failure(int code) { return fail(system_text(code)); }

std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows symbolic links from `path` to the name of the file they lead to. That
// file may not exist yet: a dangling link names the file to create.
Result<std::string> follow_links(std::string path) {
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      return os_failure(errno);
    }
    if (!S_ISLNK(st.st_mode)) return path;
    if (hops >= 40) return os_failure(ELOOP);
    char target[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n < 0) return os_failure(errno);
    if (static_cast<size_t>(n) >= sizeof target) return os_failure(ENAMETOOLONG);
    std::string next(target, static_cast<size_t>(n));
    path = (!next.empty() && next[0] == '/') ? next : folder_of(path) + "/" + next;
  }
}

// 0, or the errno of the failing write.
int write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// A target that is no regular file (a device, a pipe) cannot be replaced by a
// rename; it is written in place. A pipe without a reader fails with ENXIO
// rather than waiting for one.
Result<void> write_in_place(const std::string& path, std::string_view content, int extra_flags) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | extra_flags, 0666));
  if (!fd.valid()) return os_failure(errno);
  if (extra_flags & O_NONBLOCK) {
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  }
  if (int e = write_all(fd.get(), content)) return os_failure(e);
  if (int e = fd.close_checked()) return os_failure(e);
  return ok();
}

}  // namespace

Result<void> write_file_replacing(const std::string& path, std::string_view content) {
  PELLORIN_TRY_VOID(check_path_text(path));
  if (path.empty()) return os_failure(ENOENT);
  // A name ending in "/" can only be a directory, which a file cannot replace.
  if (path.back() == '/') return os_failure(EISDIR);
  PELLORIN_TRY(std::string target, follow_links(path));

  struct stat st;
  std::optional<struct stat> existing;
  if (::stat(target.c_str(), &st) == 0) {
    existing = st;
  } else if (errno != ENOENT) {
    return os_failure(errno);
  }
  if (existing) {
    if (S_ISDIR(existing->st_mode)) return os_failure(EISDIR);
    if (!S_ISREG(existing->st_mode)) return write_in_place(target, content, O_NONBLOCK);
    // Whether the caller may write the file decides, as when writing it directly.
    Fd probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (!probe.valid()) return os_failure(errno);
    // A rename would split the file from its other names: they keep the old
    // content unless the file itself is rewritten.
    if (existing->st_nlink > 1) return write_in_place(target, content, O_TRUNC);
  }

  // One temporary name per target, so that a write killed half-way leaves one
  // file at most, which the next write to the same target removes; the lock
  // keeps two writes of this program from sharing it.
  static std::mutex writes;
  std::lock_guard one_at_a_time(writes);
  const std::string folder = folder_of(target);
  const size_t slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  const std::string temp = folder + "/." + name + ".pellorin-export.tmp";
  ::unlink(temp.c_str());
  // A new file gets the mode any new file of the caller's gets; an existing
  // one's mode is copied below.
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, existing ? 0600 : 0666));
  if (!fd.valid()) {
    // No temporary file here (a folder that takes no new file, a name too long,
    // a full disk): the file itself is written, as a plain write always could, and
    // what fails then is the target's own error.
    return write_in_place(target, content, O_CREAT | O_TRUNC);
  }

  auto abandon = [&](int e) -> Result<void> {
    fd.reset();
    ::unlink(temp.c_str());
    return os_failure(e);
  };
  if (existing) {
    if (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid()) {
      // Keeps the owner where the caller may (as root); otherwise the new file
      // is the caller's, as any file the caller writes anew.
      (void)!::fchown(fd.get(), existing->st_uid, existing->st_gid);
    }
    // After the owner, which may clear set-id bits.
    if (::fchmod(fd.get(), existing->st_mode & 07777) != 0) return abandon(errno);
  }
  if (int e = write_all(fd.get(), content)) return abandon(e);
  if (::fsync(fd.get()) != 0) return abandon(errno);
  if (int e = fd.close_checked()) {
    ::unlink(temp.c_str());
    return os_failure(e);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(temp.c_str());
    // A folder that lets the file be written but not replaced (a sticky folder
    // such as /tmp, around another user's writable file): rewrite it in place.
    if (existing && (e == EACCES || e == EPERM)) return write_in_place(target, content, O_TRUNC);
    return os_failure(e);
  }
  // The rename itself reaches the disk with the folder's entry.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
  return ok();
}

}  // namespace pellorin
