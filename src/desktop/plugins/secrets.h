#pragma once
// The "secrets" plugin: named secrets of the front end (its tokens) in the
// desktop's Secret Service through libsecret, instead of in the web view's
// storage. get answers the text or null, set and delete answer null; where no
// Secret Service answers, every command fails with a clear "unavailable" text.
// Secret values are never written to any diagnostic line.

#include <chrono>
#include <optional>
#include <string>

#include "desktop/application.h"

namespace pellorin::desktop::plugins {

class SecretStore {
 public:
  // `application` tells this program's items apart from other programs'. A
  // call that gets no answer within `limit` (a keyring waiting on a password
  // prompt nobody answers, a service that hangs) is cancelled and fails.
  explicit SecretStore(std::string application, std::chrono::milliseconds limit = std::chrono::seconds(10))
      : application_(std::move(application)), limit_(limit) {}
  Result<std::optional<std::string>> get(const std::string& name) const;
  Result<void> set(const std::string& name, const std::string& value) const;
  Result<void> remove(const std::string& name) const;

 private:
  std::string application_;
  std::chrono::milliseconds limit_;
};

// A name the page may use: 1 to 128 characters of letters, digits, '.', '_' and '-'.
Result<void> check_secret_name(const std::string& name);

void secrets_command(const SecretStore& store, const PluginCall& call, dispatch::Reply reply);

Plugin secrets_plugin();

}  // namespace pellorin::desktop::plugins
