#include "desktop/plugins/http_plugin.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

#include "desktop/plugins/answer.h"
#include "desktop/plugins/fs.h"
#include "desktop/plugins/opener.h"
#include "net/http_client.h"
#include "records/json_value.h"

namespace pellorin::desktop::plugins {

namespace {

json::Value headers_value(const net::Headers& headers) {
  json::Array list;
  for (const auto& [name, value] : headers) list.push_back(json::Value(json::Array{json::Value(name), json::Value(value)}));
  return json::Value(std::move(list));
}

Result<net::Headers> read_headers(const json::Value* value) {
  net::Headers headers;
  if (value == nullptr || value->is_null()) return headers;
  if (!value->is_array()) return fail("the request headers must be a list of [name, value] pairs");
  for (const auto& pair : value->as_array()) {
    if (!pair.is_array() || pair.as_array().size() != 2 || !pair.as_array()[0].is_string() ||
        !pair.as_array()[1].is_string())
      return fail("the request headers must be a list of [name, value] pairs");
    headers.emplace_back(pair.as_array()[0].as_string(), pair.as_array()[1].as_string());
  }
  return headers;
}

bool is_content_length(std::string_view name) {
  constexpr std::string_view kName = "content-length";
  return name.size() == kName.size() && std::equal(name.begin(), name.end(), kName.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

Result<net::Request> read_request(const dispatch::CallArgs& args) {
  PELLORIN_TRY(const json::Value* config, args.required("client_config"));
  if (!config->is_object()) return args.wrap("client_config", "expected a map, found " + json::describe(*config));
  net::Request request;
  const json::Value* url = config->find("url");
  if (url == nullptr || !url->is_string() || url->as_string().empty()) return fail("the request has no URL");
  request.url = url->as_string();
  // GET when no method is named; an empty one is refused below, as fetch() does.
  if (const json::Value* method = config->find("method"); method != nullptr && method->is_string())
    request.method = method->as_string();
  for (char& c : request.method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  PELLORIN_TRY(request.headers, read_headers(config->find("headers")));
  // The body goes out framed by its own length, which the transfer library
  // writes: a Content-Length of the page's (the same one twice, or one that
  // says otherwise) is dropped, as a browser's fetch() drops it.
  std::erase_if(request.headers, [](const auto& header) { return is_content_length(header.first); });
  if (const json::Value* data = config->find("data"); data != nullptr && !data->is_null()) {
    if (!data->is_string()) return fail("the request body must be base64 text");
    PELLORIN_TRY(request.body, decode_base64(data->as_string()));
  }
  // Refused here already, so that a crafted method or header never gets a request id.
  PELLORIN_TRY_VOID(net::check_request_head(request));
  // The page limits each of its requests itself (60 s for the whole request,
  // body included) and cancels it then, with the request's own failure text;
  // silence alone must not end a slow answer before that. These limits only
  // end a request that the page no longer waits for.
  request.low_speed_time = std::chrono::seconds(90);
  request.total_timeout = std::chrono::seconds(90);
  return request;
}

}  // namespace

// One request, shared by the plugin's table and the worker that runs the transfer.
struct HttpFetches::Fetch {
  uint64_t rid = 0;
  std::atomic<bool> cancel{false};

  std::mutex mutex;  // guards the members below
  std::optional<net::ResponseHead> head;
  std::string body;  // received and not read yet
  bool finished = false;
  std::optional<std::string> error;
  dispatch::Reply pending_send;
  dispatch::Reply pending_read;

  std::string head_json() const {
    json::Object o{{"status", json::Value(static_cast<int64_t>(head->status))},
                   {"status_text", json::Value("")},
                   {"url", json::Value(head->final_url)},
                   {"headers", headers_value(head->headers)},
                   {"rid", json::Value(rid)}};
    return json::to_compact(json::Value(std::move(o)));
  }

  // Under the lock: the answer to a read, or nothing while the read must wait.
  // `over` tells whether the request has ended with this answer.
  std::optional<dispatch::Answer> take_read(bool& over) {
    over = false;
    if (body.empty() && !finished) return std::nullopt;
    if (body.empty() && error) {
      over = true;
      return dispatch::Answer(fail(*error));
    }
    // What came before a failure is handed over first; the failure follows.
    over = finished && !error;
    json::Object o{{"data", json::Value(encode_base64(body))}, {"done", json::Value(over)}};
    body.clear();
    return dispatch::Answer(json::to_compact(json::Value(std::move(o))));
  }
};

// The open requests by id. Workers hold it weakly, to drop their request once
// its last answer is out.
struct HttpFetches::Registry {
  std::mutex mutex;  // guards fetches and next_rid
  std::map<uint64_t, std::shared_ptr<Fetch>> fetches;
  uint64_t next_rid = 1;

  void forget(uint64_t rid) {
    std::lock_guard lock(mutex);
    fetches.erase(rid);
  }
};

HttpFetches::HttpFetches(const context::PermissionTable& acl, Spawn spawn)
    : acl_(acl), spawn_(std::move(spawn)), registry_(std::make_shared<Registry>()) {}

HttpFetches::~HttpFetches() {
  std::lock_guard lock(registry_->mutex);
  for (auto& [rid, f] : registry_->fetches) f->cancel = true;
}

std::size_t HttpFetches::open_requests() const {
  std::lock_guard lock(registry_->mutex);
  return registry_->fetches.size();
}

void HttpFetches::call(PluginCall call, dispatch::Reply reply) {
  if (call.command == "fetch") return fetch(std::move(call), std::move(reply));
  if (call.command != "fetch_send" && call.command != "fetch_read_body" && call.command != "fetch_cancel")
    return reply(fail(dispatch::command_not_found_text(call.name)));

  auto rid = call.args.window_handle("rid");
  if (!rid.ok()) return reply(rid.failure());
  std::shared_ptr<Fetch> f;
  {
    std::lock_guard lock(registry_->mutex);
    if (auto it = registry_->fetches.find(*rid); it != registry_->fetches.end()) f = it->second;
  }

  if (call.command == "fetch_cancel") {
    // Cancelling a request that has ended, or was never made, changes nothing.
    if (f) {
      f->cancel = true;
      registry_->forget(*rid);
    }
    return reply(answer(ok()));
  }
  if (!f) return reply(fail("the request id " + std::to_string(*rid) + " is not an open request"));

  std::unique_lock lock(f->mutex);
  if (call.command == "fetch_send") {
    if (f->head) return reply(f->head_json());
    if (f->finished) {
      std::string error = f->error.value_or("the request ended without a response");
      lock.unlock();
      registry_->forget(*rid);
      return reply(fail(error));
    }
    if (f->pending_send) return reply(fail("the request is being sent already"));
    f->pending_send = std::move(reply);
    return;
  }
  // fetch_read_body
  if (!f->head) return reply(fail("the response head has not arrived yet"));
  if (f->pending_read) return reply(fail("the response body is being read already"));
  bool over = false;
  if (auto answer = f->take_read(over)) {
    lock.unlock();
    if (over) registry_->forget(*rid);
    return reply(std::move(*answer));
  }
  f->pending_read = std::move(reply);
}

void HttpFetches::fetch(PluginCall call, dispatch::Reply reply) {
  auto request = read_request(call.args);
  if (!request.ok()) return reply(request.failure());
  if (!in_scope(acl_, call, "url", request->url))
    return reply(fail("url not allowed on the configured scope: " + request->url));

  auto f = std::make_shared<Fetch>();
  {
    std::lock_guard lock(registry_->mutex);
    f->rid = registry_->next_rid++;
    registry_->fetches[f->rid] = f;
  }
  reply(std::to_string(f->rid));

  // The transfer holds its own request and the table only weakly, so it may outlive both.
  std::weak_ptr<Registry> registry = registry_;
  spawn_([f, registry, request = std::move(request).value()] {
    // Hands a waiting read what has come, and drops the request once it is over.
    auto answer_read = [f, registry](std::unique_lock<std::mutex>& lock) {
      if (!f->pending_read) return;
      bool over = false;
      auto answer = f->take_read(over);
      if (!answer) return;
      dispatch::Reply read = std::move(f->pending_read);
      f->pending_read = nullptr;
      lock.unlock();
      if (over)
        if (auto r = registry.lock()) r->forget(f->rid);
      read(std::move(*answer));
    };

    net::Stream stream;
    stream.cancel = &f->cancel;
    stream.on_head = [f](const net::ResponseHead& head) {
      std::unique_lock lock(f->mutex);
      f->head = head;
      dispatch::Reply send = std::move(f->pending_send);
      f->pending_send = nullptr;
      std::string json = f->head_json();
      lock.unlock();
      if (send) send(json);
    };
    stream.on_chunk = [f, &answer_read](std::string_view chunk) {
      std::unique_lock lock(f->mutex);
      f->body.append(chunk);
      answer_read(lock);
      return !f->cancel.load();
    };
    auto result = net::HttpClient::send_streaming(request, stream);

    std::unique_lock lock(f->mutex);
    f->finished = true;
    if (!result.ok()) f->error = result.error();
    dispatch::Reply send = std::move(f->pending_send);
    f->pending_send = nullptr;
    if (send) {
      // The head never came: the send fails with the transport's own text.
      lock.unlock();
      if (auto r = registry.lock()) r->forget(f->rid);
      send(result.ok() ? dispatch::Answer(fail("the request ended without a response"))
                       : dispatch::Answer(result.failure()));
      return;
    }
    answer_read(lock);
  });
}

Plugin http_plugin() {
  auto fetches = std::make_shared<std::shared_ptr<HttpFetches>>();
  return Plugin{
      "http",
      [fetches](Application& app) -> Result<void> {
        *fetches = std::make_shared<HttpFetches>(*app.context().permissions, [&app](std::function<void()> task) {
          app.runtime().spawn(std::move(task));
        });
        return ok();
      },
      [fetches](Application&, PluginCall call, dispatch::Reply reply) { (*fetches)->call(std::move(call), std::move(reply)); },
      nullptr};
}

}  // namespace pellorin::desktop::plugins
