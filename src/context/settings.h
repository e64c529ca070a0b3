#pragma once
// Named settings: every value that differs between builds or that tests point
// elsewhere. Each has a compiled-in default (a CMake cache value,
// PELLORIN_<NAME>); in test mode (PELLORIN_AUTOMATION=1) the environment
// variable PELLORIN_SETTING_<NAME> overrides it, so tests can point the native
// side and the page at loopback fakes. The page reads the same values from
// pellorin://localhost/__pellorin/settings.json (see settings_json()).

#include <array>
#include <string>
#include <string_view>

namespace pellorin::context {

enum class Setting {
  CloudOrigin,     // the cloud service's HTTPS origin (scheme and host, no path)
  UpdateEndpoint,  // the update manifest URL, ending in "/latest.json"
  UpdatePubkey,    // base64 of the minisign public key that update packages are signed with
  OauthClientId,   // the OAuth client id of the Google sign-in
  GifServiceKey,   // the GIF service's API key
  GifServiceUrl,   // the GIF service's origin
  WebsiteUrl,      // the maker's web site, opened from the settings view
  CustomerServiceUrl,  // the customer-service chat link
  GoogleAuthEndpoint,  // origin of Google's OAuth 2.0 authorization endpoint
};

struct SettingInfo {
  Setting setting;
  std::string_view name;         // CLOUD_ORIGIN: the suffix of both variable names
  std::string_view json_key;     // cloud_origin: the key in settings_json()
  std::string_view default_value;
};

extern const std::array<SettingInfo, 9> kSettings;

// True only when the process runs with PELLORIN_AUTOMATION=1.
bool automation_mode();

// The setting's value: the override in test mode when one is set, else the default.
std::string setting(Setting which);

// Every setting as one compact JSON object keyed by json_key.
std::string settings_json();

}  // namespace pellorin::context
