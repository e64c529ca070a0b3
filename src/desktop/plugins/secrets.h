#pragma once
// The "secrets" plugin: named secrets of the front end (its tokens) in the
// desktop's Secret Service through libsecret, instead of in the web view's
// storage. get answers the text or null, set and delete answer null; where no
// Secret Service answers, every command fails with a clear "unavailable" text.
// scrub_web_storage answers null once no copy of a secret that the page kept
// in its web storage is left in the web view's files.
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
  Result<std::optional<std::string>> lookup(const std::string& name) const;
  Result<void> set(const std::string& name, const std::string& value) const;
  Result<void> remove(const std::string& name) const;

 private:
  std::string application_;
  std::chrono::milliseconds limit_;
};

// A name the page may use: 1 to 128 characters of letters, digits, '.', '_' and '-'.
Result<void> check_secret_name(const std::string& name);

// Where no Secret Service takes the tokens, the page keeps them in its web
// storage, whose SQLite files keep a removed item readable (in the write-ahead
// log, and in the free space of the file's pages) until they are rewritten.
// Deletes the item `name` from every local-storage file in `directory` and
// rewrites those files, their write-ahead logs emptied, so nothing of it is
// left on disk. Only the folder's own files are changed: a link is not
// followed. A file that cannot be read as local storage is passed over (and
// logged), and the others are scrubbed all the same; the first failure to
// scrub a storage file is answered once all were tried. A missing folder or
// file is nothing to do.
//
// The page removes the item first. Its removal reaches the file through the
// web view's own connection, which gives up on a write at once when another
// connection holds the file's lock, and the page's storage is then reset to
// what the web view still holds: the removal undone, the token back. So the
// file is only read until the web view's removal is in it; only once it is,
// or once `page_removal_limit` has passed without it (a removal that never
// comes), is the file written.
Result<void> scrub_web_storage(const std::string& directory, const std::string& name,
                               std::chrono::milliseconds page_removal_limit = std::chrono::seconds(30));

// `web_storage` is the folder of the web view's local-storage files, for the
// command "scrub_web_storage"; empty, the command has nothing to do.
void secrets_command(const SecretStore& store, const PluginCall& call, dispatch::Reply reply,
                     const std::string& web_storage = {});

Plugin secrets_plugin();

}  // namespace pellorin::desktop::plugins
