#include "context/app_config.h"

#include <charconv>

#include "context/settings.h"

namespace pellorin::context {

const WindowConfiguration* AppConfiguration::window(const std::string& label) const {
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

static WindowConfiguration main_window_configuration() {
  WindowConfiguration w;
  w.label = kMainWindowLabel;
  w.create = true;
  w.url = "index.html";
  w.title = kProductName;
  w.width = 350;
  w.height = 800;
  w.min_width = 350;
  w.min_height = 600;
  w.decorations = false;
  w.transparent = true;
  w.always_on_top = true;
  w.shadow = true;
  w.visible = true;
  w.drag_drop_enabled = false;
  return w;
}

AppConfiguration build_app_configuration() {
  AppConfiguration c;
  c.product_name = kProductName;
  c.version = kVersion;
  c.identifier = kIdentifier;
  c.windows.push_back(main_window_configuration());
  c.security.capabilities = {"main-capability"};
  c.dev_url = "http://localhost:1420/";
  c.frontend_dist = "../dist";
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  c.plugins["http"] = json::Value();
  c.plugins["window-state"] = json::Value();
  c.plugins["shell"] = json::Value(json::Object{{"open", json::Value(true)}});
  c.plugins["updater"] = json::Value(json::Object{
      {"endpoints", json::Value(json::Array{json::Value(setting(Setting::UpdateEndpoint))})},
      {"pubkey", json::Value(setting(Setting::UpdatePubkey))},
  });
  c.plugins["global-shortcut"] = json::Value();
  c.plugins["clipboard-manager"] = json::Value();
  c.plugins["autostart"] = json::Value();
  c.plugins["fs"] = json::Value(json::Object{{"requireLiteralLeadingDot", json::Value(false)}});
  return c;
}

static bool parse_number(std::string_view s, uint64_t& out) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

std::optional<SemanticVersion> parse_semantic_version(const std::string& text) {
  std::string_view rest = text;
  SemanticVersion v;
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    if (v.build.empty()) return std::nullopt;
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(rest.substr(dash + 1));
    if (v.pre_release.empty()) return std::nullopt;
    rest = rest.substr(0, dash);
  }
  uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = rest.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    if (!parse_number(rest.substr(0, dot), *parts[i])) return std::nullopt;
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view();
  }
  return v;
}

PackageInformation build_package_information() {
  PackageInformation p;
  p.name = kProductName;
  p.version = *parse_semantic_version(kVersion);
  p.authors = "you";
  p.description = "A desktop app for quick phrase sending with auto-attach to social apps";
  p.crate_name = kProductName;
  return p;
}

}  // namespace pellorin::context
