#pragma once
// The GIF cache: files in $XDG_CACHE_HOME/org.quembrel.pellorin named by the
// first 16 hexadecimal digits of the SHA-256 of the URL text, with ".gif"
// when the URL holds ".gif" and ".jpg" otherwise. A file exists under its name
// only once its whole body is written.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace pellorin::delivery {

inline constexpr uint64_t kMaxGifBytes = 50ull * 1024 * 1024;
// A download ends as a whole within the limit of the page's own requests, so
// that a host that trickles its bytes cannot hold a send for minutes and then
// paste the GIF into whatever chat is in front by then.
inline constexpr std::chrono::milliseconds kGifDownloadLimit{60'000};
// The end of the failure text of a download cut at its limit, after "Failed to
// download GIF: " or "Failed to read GIF data: "; the page tells it apart by it.
inline constexpr std::string_view gif_download_too_slow_text = "the download did not finish within its time limit";

std::string gif_cache_file_name(std::string_view gif_url);
// Resolves and creates the cache folder; fails with the command's texts.
Result<std::filesystem::path> gif_cache_dir();
// Downloads `gif_url` (http and https only, at most kMaxGifBytes, within
// `limit` as a whole) to `path`; fails with the command's texts and leaves no
// file behind.
Result<void> download_gif(const std::string& gif_url, const std::filesystem::path& path,
                          std::chrono::milliseconds limit = kGifDownloadLimit);
// The standard reason phrase of an HTTP status, "<unknown status code>" when
// it has none.
std::string_view http_reason_phrase(long status);

}  // namespace pellorin::delivery
