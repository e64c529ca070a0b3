#pragma once
// Signed updates: the check against the configured update manifest, the
// download of the package beside the executable, its minisign verification and
// the install, which replaces the executable and executes it in place.
//
// The manifest is JSON: {"version", "notes", "pub_date", "platforms":
// {"linux-x86_64": {"url", "signature"}}}. The endpoint must be https; plain
// http is taken for loopback addresses only. The package may come from any http
// or https address: its signature is what makes it trusted.
//
// Every call blocks its thread until it ends; run them on a worker.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"

namespace pellorin::updater {

struct UpdaterConfig {
  std::string endpoint;         // address of the update manifest
  std::string public_key;       // base64 of the two-line minisign public key file
  std::string current_version;  // the running program's version
  std::string target = "linux-x86_64";  // the manifest's platform key
  std::filesystem::path executable;     // what install replaces; empty: the running program
  uint64_t max_package_bytes = 200ull << 20;
  std::chrono::seconds stall_limit{60};  // a download with no progress for this long fails
};

// The update record: what the manifest offers when it is newer than the program.
struct Update {
  std::string version;
  std::optional<std::string> date;  // the manifest's pub_date
  std::optional<std::string> body;  // the manifest's notes
  std::string current_version;
  std::string download_url;
  std::string signature;
};

struct DownloadEvent {
  enum class Kind { Started, Progress, Finished } kind = Kind::Started;
  std::optional<uint64_t> content_length;  // Started: the announced size, if any
  uint64_t chunk_length = 0;               // Progress: the bytes just received
};
using DownloadHandler = std::function<void(const DownloadEvent&)>;

// A downloaded and verified package: a file beside the executable, removed when
// this is destroyed without having been installed.
class Package {
 public:
  // Every package file alive in the process is known, so that an install can
  // remove the others before the exec ends their owners without destructors.
  explicit Package(std::filesystem::path path);
  Package(Package&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  Package& operator=(Package&& other) noexcept;
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;
  ~Package();

  const std::filesystem::path& path() const { return path_; }
  // Gives up the file: the caller has moved it elsewhere.
  void release();

 private:
  std::filesystem::path path_;
};

// What the program does on its way out of an install.
struct InstallHooks {
  // Runs right before the new executable replaces this process image: save the
  // window state, let go of the single-instance lock. Descriptors opened with
  // close-on-exec close by themselves.
  std::function<void()> before_exec;
};

class Updater {
 public:
  explicit Updater(UpdaterConfig config);

  // The update record when the manifest offers a newer version, nothing otherwise.
  Result<std::optional<Update>> check() const;

  // Downloads the package with its progress events and verifies its signature;
  // on any failure no file is left behind.
  Result<Package> download(const Update& update, const DownloadHandler& on_event) const;

  // Replaces the executable by the package atomically and executes it in place
  // with the same arguments. Returns only on failure.
  Result<void> install(Package package, const InstallHooks& hooks) const;

  Result<void> download_and_install(const Update& update, const DownloadHandler& on_event,
                                    const InstallHooks& hooks) const;

  const UpdaterConfig& config() const { return config_; }

 private:
  UpdaterConfig config_;
};

// The rule for the endpoint address; `what` names the address in the failure text.
Result<void> check_update_address(std::string_view url, std::string_view what);

// The failure text of a manifest request that did not succeed.
inline constexpr std::string_view endpoint_status_text =
    "update endpoint did not respond with a successful status code";

}  // namespace pellorin::updater
