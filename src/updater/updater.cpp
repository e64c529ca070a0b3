#include "updater/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <vector>

#include "common/own_arguments.h"
#include "net/http_client.h"
#include "records/json_value.h"
#include "updater/minisign.h"
#include "updater/version.h"

namespace pellorin::updater {
namespace {

std::string os_error(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno) + " (os error " + std::to_string(errno) + ")";
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A dotted-quad address in 127.0.0.0/8, nothing more ("127.0.0.1.example.com" is a name).
bool is_loopback_ipv4(std::string_view host) {
  int parts = 0;
  while (true) {
    size_t dot = host.find('.');
    std::string_view part = host.substr(0, dot);
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255 || (parts == 0 && value != 127)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4;
}

bool is_success(long status) { return status >= 200 && status < 300; }

std::filesystem::path running_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path{} : path;
}

Result<std::string> string_member(const json::Value& object, std::string_view key, std::string_view where) {
  const json::Value* v = object.find(key);
  if (!v || !v->is_string()) return fail("the update manifest has no text `" + std::string(key) + "`" + std::string(where));
  return v->as_string();
}

std::optional<std::string> optional_text(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  if (v && v->is_string()) return v->as_string();
  return std::nullopt;
}

std::string size_text(uint64_t bytes) {
  if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// The package files of this process, by path.
struct LivePackages {
  std::mutex mutex;
  std::set<std::filesystem::path> paths;
};

LivePackages& live_packages() {
  static auto* live = new LivePackages;  // outlives the downloads still running at exit
  return *live;
}

void forget_package(const std::filesystem::path& path) {
  auto& live = live_packages();
  std::lock_guard lock(live.mutex);
  live.paths.erase(path);
}

// Right before the exec: a download still under way (a second check for
// updates started meanwhile) would leave its file beside the new program.
void remove_packages_in_flight() {
  auto& live = live_packages();
  std::lock_guard lock(live.mutex);
  for (const auto& path : live.paths) ::unlink(path.c_str());
}

}  // namespace

Package::Package(std::filesystem::path path) : path_(std::move(path)) {
  if (path_.empty()) return;
  auto& live = live_packages();
  std::lock_guard lock(live.mutex);
  live.paths.insert(path_);
}

void Package::release() {
  forget_package(path_);
  path_.clear();
}

Package& Package::operator=(Package&& other) noexcept {
  if (this != &other) {
    Package dropped(std::move(*this));
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

Package::~Package() {
  if (!path_.empty()) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    forget_package(path_);
  }
}

Result<void> check_update_address(std::string_view url, std::string_view what) {
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return fail(std::string(what) + " is not a valid URL");
  const std::string scheme = lower(url.substr(0, scheme_end));
  if (scheme == "https") return ok();
  if (scheme != "http") return fail(std::string(what) + " must use https");
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host;
  if (!authority.empty() && authority[0] == '[') {
    host = authority.substr(0, authority.find(']') + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  const std::string h = lower(host);
  if (h == "localhost" || h == "[::1]" || is_loopback_ipv4(h)) return ok();
  return fail(std::string(what) + " must use https");
}

Updater::Updater(UpdaterConfig config) : config_(std::move(config)) {
  if (config_.executable.empty()) config_.executable = running_executable();
}

Result<std::optional<Update>> Updater::check() const {
  PELLORIN_TRY_VOID(check_update_address(config_.endpoint, "the update endpoint"));
  PELLORIN_TRY(Version current, parse_version(config_.current_version));

  net::Request request;
  request.url = config_.endpoint;
  request.headers = {{"Accept", "application/json"}, {"User-Agent", "Pellorin/" + config_.current_version}};
  request.max_body_bytes = 4u << 20;
  request.total_timeout = std::chrono::seconds(60);
  PELLORIN_TRY(net::Response response, net::HttpClient::send(request));
  if (!is_success(response.head.status)) return fail(std::string(endpoint_status_text));

  auto parsed = json::parse(response.body);
  if (!parsed.ok()) return fail("the update manifest is not valid JSON: " + parsed.error());
  const json::Value& manifest = parsed.value();
  if (!manifest.is_object()) return fail("the update manifest is not a JSON object");
  PELLORIN_TRY(std::string version_text, string_member(manifest, "version", ""));
  PELLORIN_TRY(Version offered, parse_version(version_text));
  if (!(offered > current)) return std::optional<Update>{};

  const json::Value* platforms = manifest.find("platforms");
  const json::Value* entry = platforms ? platforms->find(config_.target) : nullptr;
  if (!entry || !entry->is_object())
    return fail("the update manifest offers no package for " + config_.target);
  const std::string where = " for " + config_.target;
  PELLORIN_TRY(std::string url, string_member(*entry, "url", where));
  PELLORIN_TRY(std::string signature, string_member(*entry, "signature", where));

  Update update;
  update.version = std::move(version_text);
  update.date = optional_text(manifest, "pub_date");
  update.body = optional_text(manifest, "notes");
  update.current_version = config_.current_version;
  update.download_url = std::move(url);
  update.signature = std::move(signature);
  return std::optional<Update>(std::move(update));
}

Result<Package> Updater::download(const Update& update, const DownloadHandler& on_event) const {
  // Key and signature are read before anything is fetched: a package that could
  // never be verified is not downloaded at all.
  PELLORIN_TRY(PublicKey key, parse_public_key_setting(config_.public_key));
  PELLORIN_TRY(Signature signature, parse_signature(update.signature));
  if (config_.executable.empty()) return fail("the program's executable could not be found");

  // Beside the executable, so that the install is a rename within one file system.
  std::string pattern = (config_.executable.parent_path() /
                         ("." + config_.executable.filename().string() + ".update-XXXXXX")).string();
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return fail(os_error("cannot create the update file"));
  Package package{std::filesystem::path(pattern)};  // removes the file on every failure below

  const auto emit = [&](const DownloadEvent& e) {
    if (on_event) on_event(e);
  };
  std::string failure;
  long status = 0;
  net::Request request;
  request.url = update.download_url;
  request.headers = {{"Accept", "application/octet-stream"}, {"User-Agent", "Pellorin/" + config_.current_version}};
  request.low_speed_bytes = 1;
  request.low_speed_time = config_.stall_limit;
  request.max_body_bytes = config_.max_package_bytes;

  net::Stream stream;
  stream.on_head = [&](const net::ResponseHead& head) {
    status = head.status;
    if (!is_success(status)) return;
    std::optional<uint64_t> length;
    for (const auto& [name, value] : head.headers)
      if (lower(name) == "content-length") {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(value.c_str(), &end, 10);
        if (end && *end == '\0' && !value.empty()) length = n;
      }
    emit({DownloadEvent::Kind::Started, length, 0});
  };
  stream.on_chunk = [&](std::string_view chunk) {
    if (!is_success(status)) return false;
    for (size_t done = 0; done < chunk.size();) {
      const ssize_t n = ::write(fd, chunk.data() + done, chunk.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failure = os_error("cannot write the update file");
        return false;
      }
      done += static_cast<size_t>(n);
    }
    emit({DownloadEvent::Kind::Progress, std::nullopt, chunk.size()});
    return true;
  };
  auto sent = net::HttpClient::send_streaming(request, stream);
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);

  if (!failure.empty()) return fail(failure);
  if (status != 0 && !is_success(status))
    return fail("the update package download did not respond with a successful status code");
  if (!sent.ok()) {
    if (sent.error() == net::body_too_large_text)
      return fail("the update package is larger than " + size_text(config_.max_package_bytes));
    return fail("the update package download failed: " + sent.error());
  }
  if (!synced) return fail(os_error("cannot write the update file"));
  emit({DownloadEvent::Kind::Finished, std::nullopt, 0});

  PELLORIN_TRY_VOID(verify_file(package.path(), signature, key));
  return package;
}

Result<void> Updater::install(Package package, const InstallHooks& hooks) const {
  const std::filesystem::path& target = config_.executable;
  if (target.empty()) return fail("the program's executable could not be found");
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) return fail(os_error("cannot read the program's executable"));
  if (::chmod(package.path().c_str(), info.st_mode & 07777) != 0)
    return fail(os_error("cannot make the update executable"));
  if (::rename(package.path().c_str(), target.c_str()) != 0) return fail(os_error("cannot replace the program"));
  package.release();
  if (int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }

  std::vector<std::string> args = own_arguments();
  if (args.empty()) args.push_back(target.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  if (hooks.before_exec) hooks.before_exec();
  remove_packages_in_flight();
  std::fflush(nullptr);  // what the old image buffered would be lost
  ::execv(target.c_str(), argv.data());
  return fail(os_error("cannot start the new version"));
}

Result<void> Updater::download_and_install(const Update& update, const DownloadHandler& on_event,
                                           const InstallHooks& hooks) const {
  PELLORIN_TRY(Package package, download(update, on_event));
  return install(std::move(package), hooks);
}

}  // namespace pellorin::updater
