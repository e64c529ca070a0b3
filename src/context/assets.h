#pragma once
// The embedded web assets: the Vite output compiled into the program, one
// Brotli stream per file, with a perfect-hash lookup that walks nothing and
// allocates nothing; the resolution chain that answers a request of the web view;
// and the default window icon. All of it is constant data, safe from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace pellorin::context {

struct EmbeddedAsset {
  std::string_view path;            // "/assets/index-….js"
  std::span<const uint8_t> stored;  // one Brotli stream of the whole file
};

// What the build-time generator writes (embedded_assets.cpp in the build tree).
struct AssetTableData {
  std::span<const EmbeddedAsset> entries;  // in the byte order of their paths
  uint64_t seed = 0;
  std::span<const int16_t> slots;          // power-of-two size; entry index or -1
  std::span<const std::string_view> script_hashes;  // "'sha256-…'", one per script, table order
};

class EmbeddedAssetTable {
 public:
  explicit EmbeddedAssetTable(const AssetTableData& data) : data_(data) {}

  // The one table of the program.
  static const EmbeddedAssetTable& instance();

  void setup() const {}
  // The entry whose path equals the key exactly: one hash, one comparison.
  const EmbeddedAsset* lookup(std::string_view path) const;
  // The inflated bytes, or nothing when absent or when its stream fails to inflate.
  std::optional<std::vector<uint8_t>> find_asset(std::string_view path) const;
  std::vector<std::pair<std::string_view, std::span<const uint8_t>>> list_assets() const;
  // The table-wide script hashes, then the page's own (none for any page here).
  std::vector<std::string_view> asset_script_hashes(std::string_view page) const;

 private:
  const AssetTableData& data_;
};

// Inflates one Brotli stream; nothing when it is not a valid stream.
std::optional<std::vector<uint8_t>> brotli_inflate(std::span<const uint8_t> stored);

struct ResolvedAsset {
  std::string key;   // the path of the entry that answered
  std::string mime;  // exact content type
  std::vector<uint8_t> bytes;
};

// The request path (of pellorin://localhost/…, without query or fragment) to an
// asset: one trailing "/" dropped, percent-decoded, "" meaning index.html, then
// key, key.html, key/index.html, /index.html. Fails with "asset not found: …".
Result<ResolvedAsset> resolve_asset_request(const EmbeddedAssetTable& table, std::string_view request_path);

// The content type of a path by its extension, with a charset for text kinds.
std::string_view mime_type_for(std::string_view path);

// Percent-decoding; bytes that do not form UTF-8 become U+FFFD.
std::string percent_decode(std::string_view text);
// The text with every byte that does not form UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The default window icon: 256 x 256, RGBA, straight alpha, rows from the top.
struct Icon {
  uint32_t width = 0, height = 0;
  std::span<const uint8_t> rgba;
};
Icon default_window_icon();

}  // namespace pellorin::context
