#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "context/app_context.h"
#include "context/assets.h"

using namespace pellorin::context;

namespace {

std::string first_script(const EmbeddedAssetTable& t) {
  for (auto [path, stored] : t.list_assets())
    if (path.ends_with(".js")) return std::string(path);
  return {};
}

std::string inflated(const EmbeddedAssetTable& t, std::string_view path) {
  auto bytes = t.find_asset(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
}

}  // namespace

TEST(EmbeddedAssets, ResolutionChain) {
  const auto& t = EmbeddedAssetTable::instance();
  const std::string index = inflated(t, "/index.html");
  ASSERT_NE(index, "<none>");
  const std::string script = first_script(t);
  ASSERT_FALSE(script.empty()) << "the front end was not built into this table";
  std::string upper = script;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    std::string request, key, mime;
  };
  const Case cases[] = {
      {"/", "/index.html", "text/html; charset=utf-8"},
      {"", "/index.html", "text/html; charset=utf-8"},
      {"/index.html", "/index.html", "text/html; charset=utf-8"},
      {"/index", "/index.html", "text/html; charset=utf-8"},        // key + ".html"
      {"/no/such/page", "/index.html", "text/html; charset=utf-8"}, // falls back to the start page
      {upper, "/index.html", "text/html; charset=utf-8"},           // letter case matters
      {script, script, "text/javascript; charset=utf-8"},
      {script + "/", script, "text/javascript; charset=utf-8"},     // one trailing "/" dropped
      {"//" + script.substr(1), script, "text/javascript; charset=utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto r = resolve_asset_request(t, c.request);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->key, c.key);
    EXPECT_EQ(r->mime, c.mime);
  }
  EXPECT_EQ(resolve_asset_request(t, "/").value().bytes.size(), index.size());
}

TEST(EmbeddedAssets, ExactLookupAndHashes) {
  const auto& t = EmbeddedAssetTable::instance();
  const std::string script = first_script(t);
  EXPECT_NE(t.lookup(script), nullptr);
  EXPECT_EQ(t.lookup(script.substr(0, script.size() - 1)), nullptr);
  EXPECT_EQ(t.lookup(script + "x"), nullptr);
  EXPECT_EQ(t.lookup(""), nullptr);
  EXPECT_FALSE(t.find_asset("/nothing").has_value());

  size_t scripts = 0;
  for (auto [path, stored] : t.list_assets()) {
    scripts += path.ends_with(".js");
    EXPECT_LT(stored.size(), inflated(t, path).size() + 64) << path;
  }
  auto hashes = t.asset_script_hashes("/index.html");
  EXPECT_EQ(hashes.size(), scripts);
  EXPECT_EQ(t.asset_script_hashes("/other.html"), hashes);
  for (auto h : hashes) {
    EXPECT_EQ(h.size(), 53u);
    EXPECT_TRUE(h.starts_with("'sha256-") && h.ends_with("'"));
  }
}

// The front end as the program carries it, compressed, stays within the size
// of the reference build's front end. The list of the files by size says
// where to look when it does not.
TEST(EmbeddedAssets, FrontEndWithinItsSize) {
  constexpr size_t kLimit = 346'563;
  const auto& t = EmbeddedAssetTable::instance();
  ASSERT_FALSE(first_script(t).empty()) << "the front end was not built into this table";
  auto assets = t.list_assets();
  std::sort(assets.begin(), assets.end(), [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
  size_t total = 0;
  std::string files;
  for (auto [path, stored] : assets) {
    total += stored.size();
    files += "\n  " + std::to_string(stored.size()) + " " + std::string(path);
  }
  EXPECT_LE(total, kLimit) << "the embedded front end takes " << total << " bytes, over " << kLimit << ":" << files;
}

TEST(EmbeddedAssets, BrokenStreamGivesNothing) {
  const uint8_t garbage[] = {0xff, 0x00, 0x12, 0x34};
  EXPECT_FALSE(brotli_inflate(garbage).has_value());
  EXPECT_FALSE(brotli_inflate({}).has_value());
}

TEST(EmbeddedAssets, PercentDecoding) {
  EXPECT_EQ(percent_decode("/a%20b"), "/a b");
  EXPECT_EQ(percent_decode("/%E4%BD%A0"), "/\xE4\xBD\xA0");
  EXPECT_EQ(percent_decode("/%FF"), "/\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode("/%zz%4"), "/%zz%4");
}

TEST(EmbeddedAssets, DefaultIcon) {
  Icon icon = default_window_icon();
  EXPECT_EQ(icon.width, 256u);
  EXPECT_EQ(icon.height, 256u);
  ASSERT_EQ(icon.rgba.size(), 262144u);
  EXPECT_EQ(icon.rgba[3], 0);                           // a transparent corner
  EXPECT_EQ(icon.rgba[(128 * 256 + 128) * 4 + 3], 255);  // an opaque middle
}

TEST(AppContext, Configuration) {
  AppContext c = build_app_context();
  EXPECT_EQ(c.config.identifier, "org.quembrel.pellorin");
  ASSERT_EQ(c.config.windows.size(), 1u);
  const auto& w = c.config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(350, 800));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(350, 600));
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.always_on_top);
  EXPECT_TRUE(w.transparent);
  EXPECT_EQ(c.package.version.major, 0u);
  EXPECT_EQ(c.package.version.minor, 8u);
  EXPECT_EQ(c.package.version.patch, 0u);
  EXPECT_FALSE(c.config.security.csp.has_value());
  EXPECT_FALSE(parse_semantic_version("0.8").has_value());
  EXPECT_FALSE(parse_semantic_version("01.2.3").has_value());
  EXPECT_EQ(parse_semantic_version("1.2.3-rc.1+b5")->pre_release, "rc.1");
}
