#pragma once
// The "http" plugin: the page's HTTP requests on the shared client, in two
// phases, so that the page can limit the wait for the reply head alone.
//   fetch {client_config: {method, url, headers: [[name, value]...], data}}
//     checks the URL against the call's scopes (the opener's scope rules), starts the transfer on a worker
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
