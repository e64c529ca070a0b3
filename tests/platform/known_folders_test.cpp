#include "platform/known_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace pellorin::platform {
namespace {

// Sets or clears an environment variable for one scope.
class EnvSetting {
 public:
  EnvSetting(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~EnvSetting() { saved_ ? ::setenv(name_, saved_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(KnownFolders, CacheFolderFollowsTheXdgRules) {
  struct Row {
    const char* xdg;
    const char* home;
    std::string expected;  // "" for the failure
  } rows[] = {
      {"/var/cache/u", "/home/u", "/var/cache/u"},
      {"relative/cache", "/home/u", "/home/u/.cache"},  // a relative value is ignored
      {nullptr, "/home/u", "/home/u/.cache"},
      {nullptr, nullptr, ""},
  };
  for (const auto& r : rows) {
    EnvSetting xdg("XDG_CACHE_HOME", r.xdg);
    EnvSetting home("HOME", r.home);
    auto dir = user_cache_dir();
    if (r.expected.empty()) {
      ASSERT_FALSE(dir.ok());
      EXPECT_EQ(dir.error(), "unknown path");
    } else {
      ASSERT_TRUE(dir.ok());
      EXPECT_EQ(dir->string(), r.expected);
    }
  }
}

}  // namespace
}  // namespace pellorin::platform
