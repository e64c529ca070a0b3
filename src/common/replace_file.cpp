#include "common/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <mutex>

#include "common/file_attributes.h"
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

constexpr std::string_view kRandomAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr size_t kRandomLength = 12;
constexpr std::string_view kTemporarySuffix = ".pellorin-tmp";
// The one temporary name of earlier versions, still removed when left behind.
constexpr std::string_view kFormerTemporarySuffix = ".pellorin-export.tmp";
constexpr size_t kNameMax = 255;

std::mutex name_source_mutex;
std::function<std::string()> name_source;

std::string random_part() {
  {
    std::lock_guard lock(name_source_mutex);
    if (name_source) return name_source();
  }
  unsigned char bytes[kRandomLength];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // No random source: the name is still made exclusively, and a taken one
      // is skipped; only foreseeing it gets easier.
      static std::atomic<uint64_t> counter{0};
      uint64_t mix = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                     (static_cast<uint64_t>(::getpid()) << 40) ^ (++counter * 0x9e3779b97f4a7c15ULL);
      for (size_t i = got; i < sizeof bytes; ++i, mix = mix * 6364136223846793005ULL + 1442695040888963407ULL)
        bytes[i] = static_cast<unsigned char>(mix >> 56);
      break;
    }
  }
  std::string part;
  for (unsigned char b : bytes) part += kRandomAlphabet[b % kRandomAlphabet.size()];
  return part;
}

// The part of the target's name that a temporary name carries: all of it
// where it fits, else cut at a character's start so the name stays within
// the file system's limit.
std::string_view name_stem(std::string_view name) {
  const size_t room = kNameMax - 2 - kRandomLength - kTemporarySuffix.size();
  if (name.size() <= room) return name;
  size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

// Whether `entry` is a temporary name of a write to the target `name`.
bool is_temporary_name_of(std::string_view entry, std::string_view name) {
  if (entry == "." + std::string(name) + std::string(kFormerTemporarySuffix)) return true;
  const std::string head = "." + std::string(name_stem(name)) + ".";
  if (entry.size() != head.size() + kRandomLength + kTemporarySuffix.size()) return false;
  if (entry.substr(0, head.size()) != head || entry.substr(entry.size() - kTemporarySuffix.size()) != kTemporarySuffix)
    return false;
  std::string_view random = entry.substr(head.size(), kRandomLength);
  return std::all_of(random.begin(), random.end(),
                     [](char c) { return kRandomAlphabet.find(c) != std::string_view::npos; });
}

// Removes the temporary files that killed writes to `name` left in the folder:
// regular files of the caller's only, never what another user put there.
void remove_leftovers(int folder, std::string_view name) {
  int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return;
  }
  while (struct dirent* entry = ::readdir(dir)) {
    if (!is_temporary_name_of(entry->d_name, name)) continue;
    struct stat st;
    if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid())
      ::unlinkat(folder, entry->d_name, 0);
  }
  ::closedir(dir);
}

std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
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

int write_all_at(int fd, std::string_view content, off_t offset) {
  while (!content.empty()) {
    ssize_t n = ::pwrite(fd, content.data(), content.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    content.remove_prefix(static_cast<size_t>(n));
    offset += n;
  }
  return 0;
}

void make_blocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// A target that is no regular file (a device, a pipe with a reader) cannot be
// replaced by a rename; it takes the bytes as they come.
Result<void> write_stream(Fd& fd, std::string_view content) {
  make_blocking(fd.get());
  if (int e = write_all(fd.get(), content)) return os_failure(e);
  if (int e = fd.close_checked()) return os_failure(e);
  return ok();
}

// Rewrites the regular file open as `fd` in place. The blocks for the new
// content are reserved first, so a file system without room fails before a
// byte of the file changed; where it cannot reserve, the part past the old
// end goes first and is cut off again when there is no room for it.
Result<void> rewrite_in_place(Fd& fd, const struct stat& st, std::string_view content) {
  make_blocking(fd.get());
  const off_t old_size = st.st_size;
  const off_t new_size = static_cast<off_t>(content.size());
  std::string_view head = content;
  if (new_size > 0 && ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, new_size) != 0) {
    int e = errno;
    if (e != EOPNOTSUPP && e != ENOSYS) return os_failure(e);
    if (new_size > old_size) {
      if (int w = write_all_at(fd.get(), content.substr(static_cast<size_t>(old_size)), old_size)) {
        (void)!::ftruncate(fd.get(), old_size);
        return os_failure(w);
      }
      head = content.substr(0, static_cast<size_t>(old_size));
    }
  }
  if (int e = write_all_at(fd.get(), head, 0)) return os_failure(e);
  if (new_size < old_size && ::ftruncate(fd.get(), new_size) != 0) return os_failure(errno);
  if (mode_after_write(st.st_mode) != st.st_mode) (void)!::fchmod(fd.get(), mode_after_write(st.st_mode) & 07777);
  if (::fsync(fd.get()) != 0) return os_failure(errno);
  if (int e = fd.close_checked()) return os_failure(e);
  return ok();
}

// The target as opened for writing: the file, its status, and where its own
// name is (past any link that led to it).
struct Target {
  Fd file;
  struct stat status {};
  bool created = false;  // made just now, through a link that named it
  std::string folder;
  std::string name;
};

// Opens the target through the kernel, which follows links under its own
// guards. A missing file is not created, unless a link names it. Answers a
// target without a file when nothing is at `path`.
Result<void> open_target(const std::string& path, Target& target) {
  const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  target.file.reset(::open(path.c_str(), flags));
  const int opened = target.file.valid() ? 0 : errno;
  struct stat link;
  const bool is_link = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  if (opened != 0) {
    if (opened != ENOENT) return os_failure(opened);
    if (!is_link) {
      target.folder = folder_of(path);
      target.name = name_of(path);
      return ok();
    }
    // A dangling link names the file to create: the kernel makes it.
    target.file.reset(::open(path.c_str(), flags | O_CREAT, 0666));
    if (!target.file.valid()) return os_failure(errno);
    target.created = true;
  }
  if (::fstat(target.file.get(), &target.status) != 0) return os_failure(errno);
  std::string real = path;
  if (is_link) {
    // The file's own name, as the kernel found it.
    char buffer[PATH_MAX];
    std::string proc = "/proc/self/fd/" + std::to_string(target.file.get());
    ssize_t n = ::readlink(proc.c_str(), buffer, sizeof buffer);
    if (n < 0) return os_failure(errno);
    if (static_cast<size_t>(n) >= sizeof buffer) return os_failure(ENAMETOOLONG);
    real.assign(buffer, static_cast<size_t>(n));
  }
  target.folder = folder_of(real);
  target.name = name_of(real);
  return ok();
}

// Whether the folder's entry `name` is still the file open as `status`.
bool still_there(int folder, const std::string& name, const struct stat& status) {
  struct stat now;
  return ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == status.st_dev &&
         now.st_ino == status.st_ino;
}

}  // namespace

std::string temporary_file_name(std::string_view target_name, std::string_view random) {
  return "." + std::string(name_stem(target_name)) + "." + std::string(random) + std::string(kTemporarySuffix);
}

void set_temporary_name_source(std::function<std::string()> source) {
  std::lock_guard lock(name_source_mutex);
  name_source = std::move(source);
}

Result<void> write_file_replacing(const std::string& path, std::string_view content) {
  PELLORIN_TRY_VOID(check_path_text(path));
  if (path.empty()) return os_failure(ENOENT);
  // A name ending in "/" can only be a directory, which a file cannot replace.
  if (path.back() == '/') return os_failure(EISDIR);

  // One write at a time, so that one never takes another's temporary file
  // for a leftover.
  static std::mutex writes;
  std::lock_guard one_at_a_time(writes);

  Target target;
  PELLORIN_TRY_VOID(open_target(path, target));
  const bool existing = target.file.valid();
  if (existing && !S_ISREG(target.status.st_mode)) return write_stream(target.file, content);

  Fd folder(::open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid() && errno == EACCES) folder.reset(::open(target.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return os_failure(errno);
  if (existing && !still_there(folder.get(), target.name, target.status)) return os_failure(ENOENT);
  // A file made through a link is taken away again when the write fails.
  auto undo_creation = [&] {
    if (target.created && still_there(folder.get(), target.name, target.status))
      ::unlinkat(folder.get(), target.name.c_str(), 0);
  };
  auto failed = [&](int e) -> Result<void> {
    undo_creation();
    return os_failure(e);
  };
  auto in_place = [&]() -> Result<void> {
    auto r = rewrite_in_place(target.file, target.status, content);
    if (!r.ok()) undo_creation();
    return r;
  };
  // A rename would split the file from its other names: they keep the old
  // content unless the file itself is rewritten.
  if (existing && target.status.st_nlink > 1) return in_place();

  remove_leftovers(folder.get(), target.name);
  std::string temp;
  Fd fd;
  int made = EEXIST;
  for (int attempt = 0; attempt < kTemporaryNameTries && made == EEXIST; ++attempt) {
    temp = temporary_file_name(target.name, random_part());
    // A new file gets the mode any new file of the caller's gets; an existing
    // one's mode is copied below.
    fd.reset(::openat(folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                      existing ? 0600 : 0666));
    made = fd.valid() ? 0 : errno;
  }
  if (made != 0) {
    // A folder that takes no new file still lets the caller rewrite a file it
    // may write, as writing the file directly always could.
    if (existing && (made == EACCES || made == EPERM)) return in_place();
    return failed(made);
  }

  auto abandon = [&](int e) -> Result<void> {
    fd.reset();
    ::unlinkat(folder.get(), temp.c_str(), 0);
    return failed(e);
  };
  if (existing) {
    if (int e = copy_file_attributes(target.file.get(), target.status, fd.get())) return abandon(e);
  }
  if (int e = write_all(fd.get(), content)) return abandon(e);
  if (::fsync(fd.get()) != 0) return abandon(errno);
  if (int e = fd.close_checked()) return abandon(e);
  if (::renameat(folder.get(), temp.c_str(), folder.get(), target.name.c_str()) != 0) {
    int e = errno;
    ::unlinkat(folder.get(), temp.c_str(), 0);
    // A folder that lets the file be written but not replaced (a sticky folder
    // such as /tmp, around another user's writable file): rewrite it in place.
    if (existing && (e == EACCES || e == EPERM)) return in_place();
    return failed(e);
  }
  // The rename itself reaches the disk with the folder's entry.
  ::fsync(folder.get());
  return ok();
}

}  // namespace pellorin
