#pragma once
// The "http" plugin: the page's HTTP requests on the shared client, in two
// phases, so that the page can limit the wait for the reply head alone.
//   fetch {client_config: {method, url, headers: [[name, value]...], data}}
//     checks the URL against the call's scopes, starts the transfer on a worker
//     and answers its request id; `data` is the body as base64, or null.
//   fetch_send {rid}: answers once the final response head is in:
//     {status, status_text, url, headers: [[name, value]...], rid}.
//   fetch_read_body {rid}: the body received since the last read, as
//     {data: base64, done}; waits while nothing is there yet. After done the
//     request id is gone.
//   fetch_cancel {rid}: stops the native transfer; a pending send or read fails
//     with the client's "request cancelled".

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "context/permissions.h"
#include "desktop/application.h"
#include "desktop/bridge.h"

namespace pellorin::desktop::plugins {

// URL patterns of the scopes: "**" matches any run of characters, "*" any run
// without "/"; a pattern of an origin alone ("https://host") admits every
// address of that origin.
bool url_pattern_matches(std::string_view pattern, std::string_view url);

// The URL against the scopes that the call's grants carry and the plugin's
// global scope: admitted by an allow entry and by no deny entry.
Result<void> check_url_scope(std::string_view url, const PluginCall& call, const context::PermissionTable& acl);

class HttpFetches {
 public:
  using Spawn = std::function<void(std::function<void()>)>;

  HttpFetches(const context::PermissionTable& acl, Spawn spawn);
  // Cancels the transfers still running; they end on their workers.
  ~HttpFetches();

  void call(PluginCall call, dispatch::Reply reply);
  std::size_t open_requests() const;

 private:
  struct Fetch;
  struct Registry;

  void fetch(PluginCall call, dispatch::Reply reply);

  const context::PermissionTable& acl_;
  Spawn spawn_;
  std::shared_ptr<Registry> registry_;
};

Plugin http_plugin();

}  // namespace pellorin::desktop::plugins
