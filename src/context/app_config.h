#pragma once
// The compiled-in application configuration: identity, the one window "main",
// security settings, plugin settings and package information. Nothing of it is
// read from a file and nothing changes while the program runs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json_value.h"

namespace pellorin::context {

inline constexpr const char* kIdentifier = "org.quembrel.pellorin";
inline constexpr const char* kProductName = "Pellorin";
inline constexpr const char* kVersion = "0.8.0";
inline constexpr const char* kMainWindowLabel = "main";

// Sizes in logical pixels.
struct WindowConfiguration {
  std::string label;
  bool create = true;
  std::string url;
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool decorations = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool shadow = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool visible = true;
  bool focus = true, focusable = true;
  bool fullscreen = false, maximized = false;
  bool skip_taskbar = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool drag_drop_enabled = false;
  bool incognito = false;
  bool use_https_scheme = false;
  bool zoom_hotkeys_enabled = false;
  bool javascript_disabled = false;
};

struct SemanticVersion {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release, build;
};

struct PackageInformation {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

struct SecuritySettings {
  std::optional<std::string> csp;      // none
  std::optional<std::string> dev_csp;  // none
  bool asset_protocol_enabled = false;
  bool freeze_prototype = false;
  std::vector<std::string> capabilities;  // identifiers
};

struct AppConfiguration {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfiguration> windows;
  SecuritySettings security;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  // One JSON value per plugin name; plugins not listed get none.
  json::Object plugins;

  const WindowConfiguration* window(const std::string& label) const;
};

AppConfiguration build_app_configuration();
PackageInformation build_package_information();

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]"; nothing for any other text.
std::optional<SemanticVersion> parse_semantic_version(const std::string& text);

}  // namespace pellorin::context
