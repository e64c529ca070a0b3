// Build-time generator of the embedded asset table: reads the Vite output folder,
// compresses each file into one Brotli stream, computes the perfect hash over the
// paths and the SHA-256 hashes of the scripts, draws the default window icon,
// and writes all of it as one C++ source file.
//
//   pellorin_asset_gen <dist folder> <output .cpp>

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "context/asset_hash.h"

namespace fs = std::filesystem;
using pellorin::context::asset_hash;

namespace {

struct File {
  std::string path;
  std::string bytes;
  std::string stored;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string brotli(const std::string& in) {
  size_t size = BrotliEncoderMaxCompressedSize(in.size());
  if (size == 0) size = in.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &size, reinterpret_cast<uint8_t*>(out.data()))) {
    std::cerr << "asset_gen: brotli compression failed\n";
    std::exit(1);
  }
  out.resize(size);
  return out;
}

std::string base64(const unsigned char* data, size_t n) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v = data[i] << 16 | (i + 1 < n ? data[i + 1] << 8 : 0) | (i + 2 < n ? data[i + 2] : 0);
    out += a[v >> 18 & 63];
    out += a[v >> 12 & 63];
    out += i + 1 < n ? a[v >> 6 & 63] : '=';
    out += i + 2 < n ? a[v & 63] : '=';
  }
  return out;
}

std::string sha256_source_expression(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  return "'sha256-" + base64(digest, len) + "'";
}

// A byte string as a C string literal, octal escapes throughout the
// non-printable range, so no escape can swallow the next character.
void write_literal(std::ostream& out, const std::string& bytes) {
  out << '"';
  size_t col = 0;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?' && !(c >= '0' && c <= '7')) {
      out << c;
      col += 1;
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out << buf;
      col += 4;
    }
    if (col > 100) {
      out << "\"\n\"";
      col = 0;
    }
  }
  out << '"';
}

// The logo: a rounded square in a blue gradient with a white speech bubble that
// holds three dots. Straight alpha, anti-aliased by coverage.
std::string draw_icon() {
  const int n = 256;
  std::string px(n * n * 4, '\0');
  auto clamp01 = [](double v) { return std::max(0.0, std::min(1.0, v)); };
  auto rounded_box = [](double x, double y, double cx, double cy, double hw, double hh, double r) {
    double qx = std::abs(x - cx) - hw + r, qy = std::abs(y - cy) - hh + r;
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
  };
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      double fx = x + 0.5, fy = y + 0.5;
      double bg = clamp01(0.5 - rounded_box(fx, fy, 128, 128, 120, 120, 52));
      double t = (fx + fy) / (2.0 * n);
      double r = 59 + (99 - 59) * t, g = 130 + (102 - 130) * t, b = 246 + (241 - 246) * t;
      // The bubble with its tail at the lower left.
      double bubble = rounded_box(fx, fy, 128, 116, 76, 54, 30);
      double tx = fx - 84, ty = fy - 178;
      double tail = std::max({-(ty + 12), tx - 8 - (ty + 12) * 0.2, -(tx + 10) + (ty + 12) * 0.9});
      double white = clamp01(0.5 - std::min(bubble, tail));
      double dots = 1e9;
      for (int k = -1; k <= 1; ++k) dots = std::min(dots, std::hypot(fx - (128 + 38 * k), fy - 116) - 11);
      double dot = clamp01(0.5 - dots) * white;
      double wr = 255 - (255 - r) * dot, wg = 255 - (255 - g) * dot, wb = 255 - (255 - b) * dot;
      unsigned char* p = reinterpret_cast<unsigned char*>(&px[(y * n + x) * 4]);
      p[0] = static_cast<unsigned char>(std::lround(r + (wr - r) * white));
      p[1] = static_cast<unsigned char>(std::lround(g + (wg - g) * white));
      p[2] = static_cast<unsigned char>(std::lround(b + (wb - b) * white));
      p[3] = static_cast<unsigned char>(std::lround(255 * bg));
    }
  }
  return px;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: pellorin_asset_gen <dist folder> <output .cpp>\n";
    return 2;
  }
  fs::path dist = argv[1];
  std::vector<File> files;
  if (fs::is_directory(dist)) {
    for (const auto& e : fs::recursive_directory_iterator(dist)) {
      if (!e.is_regular_file()) continue;
      File f;
      f.path = "/" + fs::relative(e.path(), dist).generic_string();
      f.bytes = read_file(e.path());
      f.stored = brotli(f.bytes);
      files.push_back(std::move(f));
    }
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });

  // The perfect hash: the smallest power-of-two slot count of at least twice the
  // entries, and the first seed under which no two paths share a slot.
  size_t slots = 2;
  while (slots < files.size() * 2) slots *= 2;
  uint64_t seed = 0;
  std::vector<int> slot_of;
  for (;; ++seed) {
    if (seed == 100000) {
      seed = 0;
      slots *= 2;
    }
    slot_of.assign(slots, -1);
    bool clash = false;
    for (size_t i = 0; i < files.size() && !clash; ++i) {
      auto s = asset_hash(seed, files[i].path) & (slots - 1);
      if (slot_of[s] >= 0) clash = true;
      else slot_of[s] = static_cast<int>(i);
    }
    if (!clash) break;
  }

  std::ostringstream out;
  out << "// Generated by pellorin_asset_gen from the front end's build output. Do not edit.\n"
      << "#include \"context/assets.h\"\n\nnamespace pellorin::context {\nnamespace {\n";
  for (size_t i = 0; i < files.size(); ++i) {
    out << "// " << files[i].path << ": " << files[i].stored.size() << " stored, " << files[i].bytes.size()
        << " inflated\nconst char kStored" << i << "[] =\n";
    write_literal(out, files[i].stored);
    out << ";\n";
  }
  out << "const EmbeddedAsset kEntries[] = {\n";
  for (size_t i = 0; i < files.size(); ++i)
    out << "    {\"" << files[i].path << "\", {reinterpret_cast<const uint8_t*>(kStored" << i << "), "
        << files[i].stored.size() << "}},\n";
  if (files.empty()) out << "    {\"\", {}},\n";
  out << "};\nconst int16_t kSlots[] = {";
  for (size_t s = 0; s < slots; ++s) out << (s ? ", " : "") << slot_of[s];
  out << "};\nconst std::string_view kScriptHashes[] = {\n";
  size_t scripts = 0;
  for (const auto& f : files) {
    if (f.path.ends_with(".js") || f.path.ends_with(".mjs")) {
      out << "    \"" << sha256_source_expression(f.bytes) << "\",\n";
      ++scripts;
    }
  }
  if (scripts == 0) out << "    \"\",\n";
  out << "};\nconst char kIcon[] =\n";
  write_literal(out, draw_icon());
  out << ";\n}  // namespace\n\n"
      << "extern const AssetTableData kEmbeddedAssetData{std::span<const EmbeddedAsset>(kEntries, " << files.size()
      << "), " << seed << "ull, kSlots, std::span<const std::string_view>(kScriptHashes, " << scripts << ")};\n"
      << "extern const uint8_t* const kDefaultIconPixels = reinterpret_cast<const uint8_t*>(kIcon);\n"
      << "}  // namespace pellorin::context\n";
  std::string text = out.str();
  std::ofstream(argv[2], std::ios::binary) << text;
  return 0;
}
