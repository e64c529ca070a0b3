#include <gtest/gtest.h>

#include <cstdlib>

#include "context/settings.h"

using namespace pellorin::context;

TEST(Settings, OverriddenOnlyInTestMode) {
  unsetenv("PELLORIN_AUTOMATION");
  setenv("PELLORIN_SETTING_CLOUD_ORIGIN", "http://127.0.0.1:9", 1);
  const std::string built_in(kSettings[0].default_value);
  EXPECT_EQ(setting(Setting::CloudOrigin), built_in);
  setenv("PELLORIN_AUTOMATION", "1", 1);
  EXPECT_EQ(setting(Setting::CloudOrigin), "http://127.0.0.1:9");
  EXPECT_NE(settings_json().find("\"cloud_origin\":\"http://127.0.0.1:9\""), std::string::npos);
  setenv("PELLORIN_AUTOMATION", "yes", 1);
  EXPECT_EQ(setting(Setting::CloudOrigin), built_in);
  unsetenv("PELLORIN_AUTOMATION");
  unsetenv("PELLORIN_SETTING_CLOUD_ORIGIN");
  EXPECT_EQ(setting(Setting::UpdatePubkey).size(), 152u);
  EXPECT_TRUE(setting(Setting::UpdateEndpoint).ends_with("/latest.json"));
}
