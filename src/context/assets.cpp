#include "context/assets.h"

#include <brotli/decode.h>

#include <cstring>

#include "context/asset_hash.h"

namespace pellorin::context {

extern const AssetTableData kEmbeddedAssetData;  // generated at build time
extern const uint8_t* const kDefaultIconPixels;  // 256 x 256 x 4 bytes

const EmbeddedAssetTable& EmbeddedAssetTable::instance() {
  static const EmbeddedAssetTable table(kEmbeddedAssetData);
  return table;
}

const EmbeddedAsset* EmbeddedAssetTable::lookup(std::string_view path) const {
  if (data_.slots.empty()) return nullptr;
  auto slot = asset_hash(data_.seed, path) & (data_.slots.size() - 1);
  int16_t index = data_.slots[slot];
  if (index < 0) return nullptr;
  const EmbeddedAsset& e = data_.entries[index];
  if (e.path.size() != path.size() || std::memcmp(e.path.data(), path.data(), path.size()) != 0) return nullptr;
  return &e;
}

std::optional<std::vector<uint8_t>> brotli_inflate(std::span<const uint8_t> stored) {
  BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (s == nullptr) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(stored.size());
  size_t avail_in = stored.size();
  const uint8_t* next_in = stored.data();
  uint8_t buffer[16384];
  BrotliDecoderResult r;
  do {
    size_t avail_out = sizeof buffer;
    uint8_t* next_out = buffer;
    r = BrotliDecoderDecompressStream(s, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), buffer, next_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(s);
  // A stream that ends early or carries bytes after its end is not a valid file.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

std::optional<std::vector<uint8_t>> EmbeddedAssetTable::find_asset(std::string_view path) const {
  const EmbeddedAsset* e = lookup(path);
  if (e == nullptr) return std::nullopt;
  return brotli_inflate(e->stored);
}

std::vector<std::pair<std::string_view, std::span<const uint8_t>>> EmbeddedAssetTable::list_assets() const {
  std::vector<std::pair<std::string_view, std::span<const uint8_t>>> out;
  for (const auto& e : data_.entries) out.emplace_back(e.path, e.stored);
  return out;
}

std::vector<std::string_view> EmbeddedAssetTable::asset_script_hashes(std::string_view) const {
  return {data_.script_hashes.begin(), data_.script_hashes.end()};
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8_sequence(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n;
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else return 0;
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string raw;
  raw.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    int h, l;
    if (text[i] == '%' && i + 2 < text.size() &&
        (h = hex_value(text[i + 1])) >= 0 && (l = hex_value(text[i + 2])) >= 0) {
      raw += static_cast<char>(h * 16 + l);
      i += 2;
    } else {
      raw += text[i];
    }
  }
  return lossy_utf8(raw);
}

std::string lossy_utf8(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size();) {
    size_t n = utf8_sequence(raw, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(raw, i, n);
      i += n;
    }
  }
  return out;
}

std::string_view mime_type_for(std::string_view path) {
  struct Kind {
    std::string_view ext, mime;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"}, {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"}, {".json", "application/json"},
      {".svg", "image/svg+xml"}, {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
      {".gif", "image/gif"}, {".webp", "image/webp"}, {".ico", "image/x-icon"},
      {".woff2", "font/woff2"}, {".woff", "font/woff"}, {".ttf", "font/ttf"}, {".otf", "font/otf"},
      {".wasm", "application/wasm"}, {".txt", "text/plain; charset=utf-8"}, {".xml", "application/xml"},
      {".map", "application/json"},
  };
  for (const auto& k : kinds)
    if (path.size() > k.ext.size() && path.ends_with(k.ext)) return k.mime;
  return "application/octet-stream";
}

Result<ResolvedAsset> resolve_asset_request(const EmbeddedAssetTable& table, std::string_view request_path) {
  std::string_view p = request_path;
  if (p.ends_with('/')) p.remove_suffix(1);
  std::string path = percent_decode(p);
  if (path.empty()) path = "index.html";
  else if (path.front() == '/') path.erase(0, 1);
  // The key: "/" and the path's components joined with "/" (empty ones dropped).
  std::string key;
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      key += '/';
      key.append(path, start, end - start);
    }
    start = end + 1;
  }
  if (key.empty()) key = "/index.html";
  const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};
  for (const auto& c : candidates) {
    if (auto bytes = table.find_asset(c)) return ResolvedAsset{c, std::string(mime_type_for(c)), std::move(*bytes)};
  }
  return fail("asset not found: " + key);
}

Icon default_window_icon() { return Icon{256, 256, std::span<const uint8_t>(kDefaultIconPixels, 256 * 256 * 4)}; }

}  // namespace pellorin::context
