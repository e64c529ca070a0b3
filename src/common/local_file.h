#pragma once
// Local files named by the page: the name checked before the system sees it,
// and a regular file opened, or read whole, without ever waiting on something
// that is no regular file (a pipe without a writer, a device), inside a time
// limit.
// Failures carry the system's text with " (os error N)".

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "common/result.h"

namespace pellorin {

// The system cuts a name at its first NUL byte; such a name names another file.
inline constexpr std::string_view kNulInPathText = "file name contained an unexpected NUL byte";
inline constexpr std::chrono::seconds kFileReadLimit{10};
inline constexpr std::string_view kFileReadLateText = "the file could not be read within 10 seconds";

inline Result<void> check_path_text(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return fail(std::string(kNulInPathText));
  return ok();
}

// A file path the user gives a command: absolute only. A relative one would
// be resolved against the program's working folder, which the user never
// sees; it is refused with this text before anything is opened.
inline std::string relative_path_refused_text(std::string_view path) {
  return "The file path must be absolute (begin with /), since a relative one would depend on the program's "
         "working folder: " + std::string(path);
}

inline Result<void> check_absolute_path_text(std::string_view path) {
  if (path.empty() || path.front() != '/') return fail(relative_path_refused_text(path));
  return ok();
}

inline std::string system_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

// Runs `work` on a thread of its own and waits at most `limit` for it; past the
// limit the caller gets `late_text` and `stop` is set, which the work reads to
// end itself (a wait inside a system call it cannot cut short).
template <class T>
Result<T> within(std::chrono::milliseconds limit, std::function<Result<T>(const std::atomic<bool>& stop)> work,
                 std::string_view late_text) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Result<T>> result;
    std::atomic<bool> stop{false};
  };
  auto shared = std::make_shared<Shared>();
  auto job = std::make_shared<std::function<Result<T>(const std::atomic<bool>&)>>(std::move(work));
  try {
    std::thread([shared, job] {
      auto r = (*job)(shared->stop);
      std::lock_guard lock(shared->mutex);
      shared->result.emplace(std::move(r));
      shared->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return (*job)(shared->stop);  // no thread to be had: without the limit
  }
  std::unique_lock lock(shared->mutex);
  if (!shared->done.wait_for(lock, limit, [&] { return shared->result.has_value(); })) {
    shared->stop = true;
    return fail(std::string(late_text));
  }
  return std::move(*shared->result);
}

// The same for work that takes no notice of the limit: it finishes on its own.
template <class T>
Result<T> within(std::chrono::milliseconds limit, std::function<Result<T>()> work, std::string_view late_text) {
  return within<T>(
      limit, [work = std::move(work)](const std::atomic<bool>&) { return work(); }, late_text);
}

// How a regular-file read ends when the file is too large.
struct FileCap {
  uint64_t max_bytes = UINT64_MAX;
  std::string_view too_large_text;
};

// A regular file open to read, closed with it.
class OpenFile {
 public:
  OpenFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  OpenFile(OpenFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
  OpenFile& operator=(OpenFile&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
      size_ = other.size_;
    }
    return *this;
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  uint64_t size() const { return size_; }  // as it was when opened

 private:
  int fd_;
  uint64_t size_;
};

// The regular file at `path` opened to read, directly (no time limit), with
// nothing of it read. The name is checked first; the open never waits (a pipe
// without a writer, a device); a directory fails with EISDIR, anything else
// that is no regular file with EINVAL, a file past the cap with its text. The
// descriptor is blocking again when it is handed out.
inline Result<OpenFile> open_regular_file_now(const std::string& path, FileCap cap = {}) {
  PELLORIN_TRY_VOID(check_path_text(path));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fail(system_text(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(system_text(error));
  }
  OpenFile file(fd, static_cast<uint64_t>(st.st_size));
  if (S_ISDIR(st.st_mode)) return fail(system_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(system_text(EINVAL));
  if (file.size() > cap.max_bytes) return fail(std::string(cap.too_large_text));
  // A regular file never blocks a read; the flag goes all the same, so that
  // nothing that reads it later depends on it.
  if (int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

// open_regular_file_now inside `limit`: an open on a file system that never
// answers (a lost network mount, a FUSE file system that hangs) fails in time
// with kFileReadLateText. An open that ends after the limit closes its file.
inline Result<OpenFile> open_regular_file(const std::string& path, FileCap cap = {},
                                          std::chrono::milliseconds limit = kFileReadLimit) {
  PELLORIN_TRY_VOID(check_path_text(path));
  return within<OpenFile>(
      limit, [path, cap]() { return open_regular_file_now(path, cap); }, kFileReadLateText);
}

// The whole content of the regular file at `path`, read directly (no time
// limit), opened as open_regular_file_now opens it. Once `stop` is set the
// read ends between two reads with kFileReadLateText, and a file too large for
// memory fails with ENOMEM's text.
inline Result<std::string> read_regular_file_now(const std::string& path, FileCap cap = {},
                                                 const std::atomic<bool>* stop = nullptr) {
  PELLORIN_TRY(OpenFile file, open_regular_file_now(path, cap));
  try {
    std::string data;
    data.reserve(static_cast<size_t>(file.size()));
    char buffer[65536];
    for (;;) {
      if (stop != nullptr && stop->load()) return fail(std::string(kFileReadLateText));
      const ssize_t n = ::read(file.fd(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(system_text(errno));
      }
      if (n == 0) break;
      data.append(buffer, static_cast<size_t>(n));
      if (data.size() > cap.max_bytes) return fail(std::string(cap.too_large_text));  // it grew
    }
    return data;
  } catch (const std::bad_alloc&) {
    return fail(system_text(ENOMEM));
  } catch (const std::length_error&) {
    return fail(system_text(ENOMEM));
  }
}

// read_regular_file_now inside `limit`: a file system that hangs (a lost
// network mount) fails the call instead of holding it, and a read still going
// at the limit (a slow device, a file that keeps growing) ends there.
inline Result<std::string> read_regular_file(const std::string& path, FileCap cap = {},
                                             std::chrono::milliseconds limit = kFileReadLimit) {
  PELLORIN_TRY_VOID(check_path_text(path));
  return within<std::string>(
      limit, [path, cap](const std::atomic<bool>& stop) { return read_regular_file_now(path, cap, &stop); },
      kFileReadLateText);
}

}  // namespace pellorin
