// The secret store on a private session bus: with a Secret Service there
// (with_keyring.sh starts one) and without one.

#include <gtest/gtest.h>

#include "desktop/plugins/secrets.h"
#include "plugin_call.h"

using namespace pellorin;
using namespace pellorin::desktop::plugins;
using calls::make_call;

namespace {

dispatch::Answer call(const SecretStore& store, const std::string& command, const std::string& args) {
  return calls::call_sync([&](const desktop::PluginCall& c, dispatch::Reply r) { secrets_command(store, c, r); },
                            make_call("secrets", command, args));
}

}  // namespace

TEST(SecretsWithService, SetGetReplaceDelete) {
  SecretStore store("org.quembrel.pellorin.test");
  EXPECT_EQ(*call(store, "get", R"({"name":"access_token"})"), "null");
  auto set = call(store, "set", R"({"name":"access_token","value":"tok-1 ünï"})");
  ASSERT_TRUE(set.ok()) << set.error();
  EXPECT_EQ(*set, "null");
  EXPECT_EQ(*call(store, "get", R"({"name":"access_token"})"), "\"tok-1 ünï\"");
  ASSERT_TRUE(call(store, "set", R"({"name":"access_token","value":"tok-2"})").ok());
  EXPECT_EQ(*call(store, "get", R"({"name":"access_token"})"), "\"tok-2\"");
  // Names and programs keep their secrets apart.
  EXPECT_EQ(*call(store, "get", R"({"name":"refresh_token"})"), "null");
  EXPECT_EQ(*call(SecretStore("org.example.other"), "get", R"({"name":"access_token"})"), "null");
  EXPECT_EQ(*call(store, "delete", R"({"name":"access_token"})"), "null");
  EXPECT_EQ(*call(store, "get", R"({"name":"access_token"})"), "null");
  EXPECT_EQ(*call(store, "delete", R"({"name":"access_token"})"), "null");  // gone already: no failure
}

TEST(SecretsWithoutService, EveryCommandSaysTheStoreIsUnavailable) {
  SecretStore store("org.quembrel.pellorin.test");
  const std::pair<const char*, const char*> calls[] = {{"get", R"({"name":"access_token"})"},
                                                       {"set", R"({"name":"access_token","value":"secret-value"})"},
                                                       {"delete", R"({"name":"access_token"})"}};
  for (const auto& [command, args] : calls) {
    SCOPED_TRACE(command);
    auto a = call(store, command, args);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error().rfind("The secret store is unavailable: ", 0), 0u) << a.error();
    EXPECT_EQ(a.error().find("secret-value"), std::string::npos);
  }
}

TEST(SecretsWithoutService, NamesAreCheckedFirst) {
  SecretStore store("org.quembrel.pellorin.test");
  struct Case {
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {R"({})", "invalid args `name` for command `plugin:secrets|get`: command plugin:secrets|get missing required key name"},
      {R"({"name":""})", "invalid args `name` for command `plugin:secrets|get`: A secret's name must have 1 to 128 characters"},
      {R"({"name":"a/b"})", "invalid args `name` for command `plugin:secrets|get`: A secret's name may hold only letters, digits, '.', '_' and '-'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto a = call(store, "get", c.args);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), c.error);
  }
}
