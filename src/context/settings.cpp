#include "context/settings.h"

#include <cstdlib>
#include <cstring>

#include "context/settings_defaults.h"
#include "records/json_value.h"

namespace pellorin::context {

const std::array<SettingInfo, 9> kSettings{{
    {Setting::CloudOrigin, "CLOUD_ORIGIN", "cloud_origin", PELLORIN_DEFAULT_CLOUD_ORIGIN},
    {Setting::UpdateEndpoint, "UPDATE_ENDPOINT", "update_endpoint", PELLORIN_DEFAULT_UPDATE_ENDPOINT},
    {Setting::UpdatePubkey, "UPDATE_PUBKEY", "update_pubkey", PELLORIN_DEFAULT_UPDATE_PUBKEY},
    {Setting::OauthClientId, "OAUTH_CLIENT_ID", "oauth_client_id", PELLORIN_DEFAULT_OAUTH_CLIENT_ID},
    {Setting::GifServiceKey, "GIF_SERVICE_KEY", "gif_service_key", PELLORIN_DEFAULT_GIF_SERVICE_KEY},
    {Setting::GifServiceUrl, "GIF_SERVICE_URL", "gif_service_url", PELLORIN_DEFAULT_GIF_SERVICE_URL},
    {Setting::WebsiteUrl, "WEBSITE_URL", "website_url", PELLORIN_DEFAULT_WEBSITE_URL},
    {Setting::CustomerServiceUrl, "CUSTOMER_SERVICE_URL", "customer_service_url",
     PELLORIN_DEFAULT_CUSTOMER_SERVICE_URL},
    {Setting::GoogleAuthEndpoint, "GOOGLE_AUTH_ENDPOINT", "google_auth_endpoint",
     PELLORIN_DEFAULT_GOOGLE_AUTH_ENDPOINT},
}};

bool automation_mode() {
  const char* v = std::getenv("PELLORIN_AUTOMATION");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

std::string setting(Setting which) {
  for (const auto& info : kSettings) {
    if (info.setting != which) continue;
    if (automation_mode()) {
      std::string var = "PELLORIN_SETTING_" + std::string(info.name);
      if (const char* v = std::getenv(var.c_str())) return v;
    }
    return std::string(info.default_value);
  }
  return {};
}

std::string settings_json() {
  std::string out = "{";
  for (const auto& info : kSettings) {
    if (out.size() > 1) out += ',';
    json::write_string(info.json_key, out);
    out += ':';
    json::write_string(setting(info.setting), out);
  }
  out += '}';
  return out;
}

}  // namespace pellorin::context
