#include "delivery/gif_cache.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cerrno>
#include <random>

#include "delivery/clipboard_setters.h"
#include "delivery/text_util.h"
#include "net/http_client.h"
#include "platform/known_folders.h"

namespace pellorin::delivery {

std::string gif_cache_file_name(std::string_view gif_url) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(gif_url.data()), gif_url.size(), digest);
  static constexpr char hex[] = "0123456789abcdef";
  std::string name;
  for (int i = 0; i < 8; ++i) {
    name += hex[digest[i] >> 4];
    name += hex[digest[i] & 15];
  }
  name += gif_url.find(".gif") != std::string_view::npos ? ".gif" : ".jpg";
  return name;
}

Result<std::filesystem::path> gif_cache_dir() {
  auto base = platform::user_cache_dir();
  if (!base) return fail("Failed to get cache directory: " + base.error());
  auto dir = *base / "org.quembrel.pellorin";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail("Failed to create cache directory: " + os_error_text(ec.value()));
  // Private to the user, like the database: what was sent says whom one talks to.
  ::chmod(dir.c_str(), 0700);
  return dir;
}

std::string_view http_reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

namespace {

bool is_web_address(std::string_view url) {
  const std::string lowered = lower_case(url.substr(0, 8));
  return lowered.starts_with("http://") || lowered.starts_with("https://");
}

// A file beside the cache file that becomes it by renaming once complete.
class PartialFile {
 public:
  explicit PartialFile(const std::filesystem::path& final_path) {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    path_ = final_path;
    path_ += ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(rd());
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0) error_ = errno;
  }
  ~PartialFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }
  int error() const { return error_; }
  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        return false;
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Closes the file and gives it its final name.
  bool commit(const std::filesystem::path& final_path) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
      error_ = errno;
      return false;
    }
    if (::rename(path_.c_str(), final_path.c_str()) != 0) {
      error_ = errno;
      return false;
    }
    kept_ = true;
    return true;
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  int error_ = 0;
  bool kept_ = false;
};

// Raises `passed` once `limit` has gone by, unless it is destroyed first.
class Deadline {
 public:
  std::atomic<bool> passed{false};

  explicit Deadline(std::chrono::milliseconds limit)
      : thread_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!ended_.wait_for(lock, limit, [this] { return done_; })) passed = true;
        }) {}
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  std::mutex mutex_;  // guards done_
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace

Result<void> download_gif(const std::string& gif_url, const std::filesystem::path& path,
                          std::chrono::milliseconds limit) {
  if (!is_web_address(gif_url)) return fail("Failed to download GIF: unsupported address");
  PartialFile file(path);
  if (file.error()) return fail("Failed to save GIF file: " + os_error_text(file.error()));

  net::Request request;
  request.url = gif_url;
  request.connect_timeout = std::chrono::seconds(10);
  request.low_speed_bytes = 1;
  request.low_speed_time = std::chrono::seconds(30);
  request.max_body_bytes = kMaxGifBytes;
  // The limit stops the transfer through the stream's cancel flag, so that its
  // failure is told apart from every other; the transfer library's own limit
  // stands behind it only in case.
  Deadline deadline(limit);
  request.total_timeout = limit + std::chrono::seconds(10);

  long status = 0;
  uint64_t received = 0;
  bool too_large = false, write_failed = false;
  net::Stream stream;
  stream.cancel = &deadline.passed;
  stream.on_head = [&](const net::ResponseHead& head) { status = head.status; };
  stream.on_chunk = [&](std::string_view chunk) {
    if (status < 200 || status > 299) return false;
    received += chunk.size();
    if (received > kMaxGifBytes) {
      too_large = true;
      return false;
    }
    if (!file.write(chunk)) {
      write_failed = true;
      return false;
    }
    return true;
  };
  auto result = net::HttpClient::send_streaming(request, stream);
  if (status != 0 && (status < 200 || status > 299))
    return fail("Failed to download GIF: HTTP " + std::to_string(status) + " " +
                std::string(http_reason_phrase(status)));
  if (write_failed) return fail("Failed to save GIF file: " + os_error_text(file.error()));
  if (too_large || (!result && result.error() == net::body_too_large_text))
    return fail("Failed to download GIF: file too large");
  if (!result) {
    const std::string why = deadline.passed
                                ? std::string(gif_download_too_slow_text) + " (" +
                                      std::to_string(limit.count() / 1000) + " s)"
                                : result.error();
    if (status == 0) return fail("Failed to download GIF: " + why);
    return fail("Failed to read GIF data: " + why);
  }
  if (!file.commit(path)) return fail("Failed to save GIF file: " + os_error_text(file.error()));
  return ok();
}

}  // namespace pellorin::delivery
