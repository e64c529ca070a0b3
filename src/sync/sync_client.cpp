#include "sync/sync_client.h"

#include "net/http_client.h"

namespace pellorin::sync {

Result<std::string> SyncClient::post(std::string_view path, std::string body) const {
  net::Request request;
  request.method = "POST";
  request.url = server_url + std::string(path);
  request.body = std::move(body);
  request.headers.emplace_back("Content-Type", "application/json");
  if (auth_token) request.headers.emplace_back("Authorization", "Bearer " + *auth_token);
  request.connect_timeout = limits.connect_timeout;
  request.low_speed_bytes = limits.stall_bytes;
  request.low_speed_time = limits.stall_time;
  request.total_timeout = limits.total_time;
  request.max_body_bytes = limits.max_body_bytes;
  PELLORIN_TRY(net::Response response, net::HttpClient::send(request));
  return std::move(response.body);
}

}  // namespace pellorin::sync
