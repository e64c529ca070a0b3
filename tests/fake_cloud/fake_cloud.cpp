#include "fake_cloud/fake_cloud.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <set>
#include <thread>

namespace pellorin::fake_cloud {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kKinds[3] = {"categories", "groups", "phrases"};

// RFC 3339 to nanoseconds since the epoch; nothing when it does not read.
std::optional<int64_t> parse_time(const std::string& s) {
  int y, mo, d, h, mi, sec, n = 0;
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d%*1[Tt ]%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &sec, &n) != 6 || n < 19)
    return std::nullopt;
  size_t i = static_cast<size_t>(n);
  int64_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    int64_t scale = 100'000'000;
    for (++i; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i, scale /= 10)
      if (scale > 0) nanos += (s[i] - '0') * scale;
  }
  int64_t offset = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i + 6 == s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh = std::stoi(s.substr(i + 1, 2)), om = std::stoi(s.substr(i + 4, 2));
    offset = (s[i] == '+' ? 1 : -1) * (oh * 3600 + om * 60);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = sec;
  int64_t secs = static_cast<int64_t>(timegm(&tm)) - offset;
  return secs * 1'000'000'000 + nanos;
}

std::string format_ms(int64_t ms) {
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return buf;
}

struct Answer {
  Answer(int s = 200, std::string b = "", std::string type = "application/json")
      : status(s), body(std::move(b)), content_type(std::move(type)) {}
  int status;
  std::string body;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
};

Answer envelope(json data, int status = 200) {
  return {status, json{{"success", true}, {"data", std::move(data)}}.dump()};
}

Answer refusal(const std::string& error, int status = 400) {
  return {status, json{{"success", false}, {"error", error}}.dump()};
}

std::string url_encode(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace

struct FakeCloud::Impl {
  struct AccountState {
    Account account;
    std::string password;
  };
  struct Row {
    json record;          // the server record form
    int64_t updated_ns = 0;
    int64_t changed_ms = 0;  // server time of the last change
  };
  using Library = std::array<std::map<std::string, Row>, 3>;
  struct HeldFault {
    Fault fault;
    int used = 0;
  };
  struct File {
    std::string body;
    std::string content_type;
  };

  Options options;
  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;  // guards everything below
  std::condition_variable released;
  uint64_t release_generation = 0;
  bool stopping = false;
  int64_t last_ms = 0;
  uint64_t next_id = 1;
  std::map<std::string, AccountState> accounts;  // by user id
  std::map<std::string, Library> libraries;       // by user id
  std::map<std::string, std::string> codes;       // e-mail -> verification code
  std::map<std::string, std::string> google_codes;  // authorization code -> e-mail
  std::pair<std::string, std::string> google_user{"google.user@example.com", "Google User"};
  std::map<std::string, HeldFault> faults;  // by path
  std::vector<RecordedRequest> recorded;
  std::map<std::string, File> files;

  // Server time in ms, strictly increasing.
  int64_t now_ms() {
    int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    last_ms = std::max(ms, last_ms + 1);
    return last_ms;
  }

  std::string new_id(const char* prefix) { return std::string(prefix) + "-" + std::to_string(next_id++); }

  void issue_tokens(Account& a) {
    a.access_token = new_id("access") + "-" + a.id;
    a.refresh_token = new_id("refresh") + "-" + a.id;
  }

  AccountState& create_account(const std::string& email, const std::string& password,
                               const std::string& display_name, const std::string& provider) {
    AccountState s;
    s.account.id = new_id("user");
    s.account.email = email;
    s.account.display_name = display_name.empty() ? email.substr(0, email.find('@')) : display_name;
    s.account.provider = provider;
    s.password = password;
    issue_tokens(s.account);
    auto& stored = accounts[s.account.id] = std::move(s);
    libraries[stored.account.id];
    return stored;
  }

  AccountState* by_email(const std::string& email) {
    for (auto& [id, s] : accounts)
      if (s.account.email == email) return &s;
    return nullptr;
  }

  AccountState* by_bearer(const RecordedRequest& req) {
    auto h = req.header("authorization");
    if (!h || h->rfind("Bearer ", 0) != 0) return nullptr;
    std::string token = h->substr(7);
    for (auto& [id, s] : accounts)
      if (!token.empty() && s.account.access_token == token) return &s;
    return nullptr;
  }

  static json user_json(const Account& a) {
    return {{"id", a.id}, {"email", a.email}, {"display_name", a.display_name}, {"avatar_url", nullptr},
            {"provider", a.provider}};
  }

  static json token_json(const Account& a) {
    return {{"access_token", a.access_token}, {"refresh_token", a.refresh_token}, {"user", user_json(a)}};
  }

  // ---- sync ----

  static std::optional<int64_t> last_sync_of(const json& body, bool& bad) {
    bad = false;
    if (!body.is_object() || !body.contains("last_sync_at")) {
      bad = true;
      return std::nullopt;
    }
    const json& v = body["last_sync_at"];
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) {
      bad = true;
      return std::nullopt;
    }
    auto t = parse_time(v.get<std::string>());
    if (!t) bad = true;
    return t;
  }

  static bool changed_after(const Row& row, std::optional<int64_t> since_ns) {
    return !since_ns || row.changed_ms * 1'000'000 > *since_ns;
  }

  Answer sync_check(const json& body, AccountState& acc) {
    bool bad;
    auto since = last_sync_of(body, bad);
    if (bad) return refusal("Invalid last_sync_at");
    const Library& lib = libraries[acc.account.id];
    bool need = !since;
    for (const auto& kind : lib)
      for (const auto& [id, row] : kind) need = need || changed_after(row, since);
    std::string reason = !since ? "first sync" : need ? "server has newer changes" : "up to date";
    return envelope({{"need_sync", need}, {"reason", reason}, {"server_time", format_ms(now_ms())}});
  }

  Answer sync_pull(const json& body, AccountState& acc) {
    bool bad;
    auto since = last_sync_of(body, bad);
    if (bad) return refusal("Invalid last_sync_at");
    Library& lib = libraries[acc.account.id];
    std::array<std::set<std::string>, 3> chosen;
    for (int k = 0; k < 3; ++k)
      for (const auto& [id, row] : lib[k])
        if (changed_after(row, since)) chosen[k].insert(id);
    // Parents travel with their children.
    for (const auto& id : chosen[2]) {
      auto it = lib[2].find(id);
      const json& g = it->second.record["group_id"];
      if (g.is_string() && lib[1].count(g.get<std::string>())) chosen[1].insert(g.get<std::string>());
    }
    for (const auto& id : chosen[1]) {
      const json& c = lib[1].find(id)->second.record["category_id"];
      if (c.is_string() && lib[0].count(c.get<std::string>())) chosen[0].insert(c.get<std::string>());
    }
    json data = json::object();
    for (int k = 0; k < 3; ++k) {
      std::vector<const Row*> rows;
      for (const auto& id : chosen[k]) rows.push_back(&lib[k].find(id)->second);
      std::stable_sort(rows.begin(), rows.end(),
                       [](const Row* a, const Row* b) { return a->changed_ms < b->changed_ms; });
      json list = json::array();
      for (const Row* r : rows) list.push_back(r->record);
      data[kKinds[k]] = std::move(list);
    }
    data["pull_time"] = format_ms(now_ms());
    return envelope(std::move(data));
  }

  // The server record of a pushed local row; nothing when a field is missing.
  static std::optional<json> server_record(int kind, const json& d) {
    static const std::vector<std::vector<const char*>> fields = {
        {"id", "name", "color", "sort_order", "created_at", "updated_at"},
        {"id", "name", "color", "category_id", "sort_order", "created_at", "updated_at"},
        {"id", "text", "title", "title_color", "group_id", "hotkey", "sort_order", "created_at", "updated_at"}};
    if (!d.is_object()) return std::nullopt;
    json r = json::object();
    for (const char* f : fields[kind]) {
      if (!d.contains(f)) return std::nullopt;
      r[f] = d[f];
    }
    if (!r["id"].is_string() || !r["updated_at"].is_string() || !r["created_at"].is_string()) return std::nullopt;
    return r;
  }

  Answer sync_push(const json& body, AccountState& acc) {
    if (!body.is_object() || !body.contains("changes") || !body["changes"].is_object())
      return refusal("Invalid push body");
    Library& lib = libraries[acc.account.id];
    int64_t at = now_ms();
    json counts = json::object();
    for (int k = 0; k < 3; ++k) {
      int created = 0, updated = 0, deleted = 0;
      const json& list = body["changes"].value(kKinds[k], json::array());
      if (!list.is_array()) return refusal(std::string("Invalid ") + kKinds[k]);
      for (const json& change : list) {
        std::string action = change.value("action", "");
        std::string id = change.contains("id") && change["id"].is_string() ? change["id"].get<std::string>() : "";
        if (action == "delete") {
          if (lib[k].erase(id)) ++deleted;
          continue;
        }
        if (action != "create" && action != "update") return refusal("Invalid action " + action);
        auto record = server_record(k, change.value("data", json()));
        if (!record) return refusal("Invalid change data for " + id);
        auto updated_ns = parse_time((*record)["updated_at"].get<std::string>());
        if (!updated_ns) return refusal("Invalid updated_at for " + id);
        std::string row_id = (*record)["id"].get<std::string>();
        auto it = lib[k].find(row_id);
        if (it != lib[k].end() && it->second.updated_ns >= *updated_ns) continue;  // newer wins
        (it == lib[k].end() ? created : updated) += 1;
        lib[k][row_id] = Row{std::move(*record), *updated_ns, at};
      }
      counts[kKinds[k]] = {{"created", created}, {"updated", updated}, {"deleted", deleted}};
    }
    return envelope({{"results", {{"groups", counts["groups"]}, {"phrases", counts["phrases"]}}},
                     {"push_time", format_ms(now_ms())}});
  }

  // ---- accounts ----

  Answer account_route(const std::string& path, const json& b, const RecordedRequest& req) {
    auto text = [&](const char* key) { return b.is_object() ? b.value(key, std::string()) : std::string(); };
    if (path == "/api/auth/check-email") {
      bool exists = by_email(text("email")) != nullptr;
      return {200, json{{"success", true}, {"exists", exists}, {"data", {{"exists", exists}}}}.dump()};
    }
    if (path == "/api/auth/send-verification") {
      if (text("email").empty()) return refusal("Email is required");
      std::string type = text("type");
      if (type == "reset_password" && !by_email(text("email"))) return refusal("Account not found", 404);
      codes[text("email")] = options.verification_code;
      return envelope({{"sent", true}, {"expires_in", 300}});
    }
    if (path == "/api/auth/register") {
      auto code = codes.find(text("email"));
      if (code == codes.end() || code->second != text("verification_code"))
        return refusal("Invalid verification code");
      if (by_email(text("email"))) return refusal("Email already registered", 409);
      if (text("password").size() < 6) return refusal("Password too short");
      codes.erase(code);
      auto& s = create_account(text("email"), text("password"), text("display_name"), "email");
      return envelope(token_json(s.account));
    }
    if (path == "/api/auth/login") {
      AccountState* s = by_email(text("email"));
      if (!s || s->password != text("password") || s->account.provider != "email")
        return refusal("Invalid email or password", 400);
      issue_tokens(s->account);
      return envelope(token_json(s->account));
    }
    if (path == "/api/auth/refresh") {
      for (auto& [id, s] : accounts)
        if (!text("refresh_token").empty() && s.account.refresh_token == text("refresh_token")) {
          issue_tokens(s.account);
          return envelope({{"access_token", s.account.access_token}, {"refresh_token", s.account.refresh_token}});
        }
      return refusal("Invalid refresh token", 401);
    }
    if (path == "/api/auth/reset-password") {
      AccountState* s = by_email(text("email"));
      auto code = codes.find(text("email"));
      if (!s || code == codes.end() || code->second != text("verification_code"))
        return refusal("Invalid verification code");
      if (text("new_password").size() < 6) return refusal("Password too short");
      codes.erase(code);
      s->password = text("new_password");
      return {200, json{{"success", true}, {"message", "Password reset"}}.dump()};
    }
    if (path == "/api/auth/me") {
      AccountState* s = by_bearer(req);
      if (!s) return refusal("Unauthorized", 401);
      return envelope({{"user", user_json(s->account)}});
    }
    if (path == "/api/auth/logout") return {200, json{{"success", true}, {"message", "Logged out"}}.dump()};
    return {404, ""};
  }

  // ---- the Google road ----

  Answer google_authorize(const httplib::Request& req) {
    std::string redirect = req.get_param_value("redirect_uri");
    if (redirect.empty() || req.get_param_value("response_type") != "code")
      return {400, "invalid_request", "text/plain"};
    std::string code = new_id("gcode");
    google_codes[code] = google_user.first;
    Answer a{302, ""};
    a.headers.emplace_back("Location", redirect + "?code=" + code + "&state=" +
                                           url_encode(req.get_param_value("state")));
    return a;
  }

  Answer google_callback(const httplib::Request& req) {
    std::string base = "http://127.0.0.1:" + std::to_string(options.callback_port);
    Answer a{302, ""};
    auto it = google_codes.find(req.get_param_value("code"));
    if (it == google_codes.end()) {
      a.headers.emplace_back("Location", base + "/auth/error?message=" + url_encode("Invalid authorization code") +
                                             "&provider=google");
      return a;
    }
    std::string email = it->second;
    google_codes.erase(it);
    AccountState* s = by_email(email);
    if (!s) s = &create_account(email, "", google_user.second, "google");
    issue_tokens(s->account);
    a.headers.emplace_back("Location", base + "/auth/callback?token=" + url_encode(s->account.access_token) +
                                           "&refresh=" + url_encode(s->account.refresh_token) +
                                           "&provider=google");
    return a;
  }

  // ---- translation and AI ----

  static Answer translate(const json& b) {
    if (!b.is_object() || !b.contains("text") || !b["text"].is_string()) return refusal("Text is required");
    std::string target = b.value("target_lang", "en");
    return envelope({{"translated_text", "[" + target + "] " + b["text"].get<std::string>()},
                     {"source_lang", b.value("source_lang", "zh")},
                     {"target_lang", target}});
  }

  static Answer ai(const std::string& action, const json& b) {
    std::string input = b.is_object() ? b.value(action == "reply" ? "message" : "text", std::string()) : "";
    if (input.empty()) return refusal("Input is required");
    return envelope({{"output_text", "[" + action + "] " + input},
                     {"service_type", action},
                     {"provider", b.value("provider", "deepseek")},
                     {"model", b.value("model", "deepseek-chat")},
                     {"processing_time_ms", 1},
                     {"input_tokens", static_cast<int>(input.size())},
                     {"output_tokens", static_cast<int>(input.size()) + 4}});
  }

  // ---- the test controls of the executable ----

  Answer control(const std::string& path, const json& b);

  // ---- one request ----

  Answer dispatch(const httplib::Request& hreq, const RecordedRequest& req) {
    const std::string& path = req.path;
    const std::string& m = req.method;
    if (auto f = files.find(path); f != files.end() && m == "GET")
      return {200, f->second.body, f->second.content_type};
    if (path.rfind("/__fake/", 0) == 0) return control(path, json::parse(req.body, nullptr, false));
    if (m == "GET" && path == "/o/oauth2/auth") return google_authorize(hreq);
    if (m == "GET" && path == "/auth/google/callback") return google_callback(hreq);
    if (m == "GET" && path == "/api/auth/me") return account_route(path, json(), req);
    if (m != "POST") return {404, ""};
    json body = json::parse(req.body, nullptr, false);
    if (path.rfind("/api/sync/", 0) == 0) {
      AccountState* acc = by_bearer(req);
      if (!acc) return refusal("Unauthorized", 401);
      if (body.is_discarded()) return refusal("Invalid JSON body");
      if (path == "/api/sync/check") return sync_check(body, *acc);
      if (path == "/api/sync/pull") return sync_pull(body, *acc);
      if (path == "/api/sync/push") return sync_push(body, *acc);
      return {404, ""};
    }
    if (path.rfind("/api/auth/", 0) == 0) return account_route(path, body, req);
    if (path == "/api/translate") return translate(body);
    if (path.rfind("/api/ai/", 0) == 0) {
      std::string action = path.substr(8);
      static const std::set<std::string> actions{"correct", "polish", "summarize", "expand", "rewrite", "reply"};
      if (!actions.count(action)) return {404, ""};
      return ai(action, body);
    }
    return {404, ""};
  }

  void handle(const httplib::Request& hreq, httplib::Response& hres) {
    RecordedRequest req;
    req.method = hreq.method;
    req.path = hreq.path;
    req.body = hreq.body;
    if (auto q = hreq.target.find('?'); q != std::string::npos) req.query = hreq.target.substr(q + 1);
    for (const auto& [name, value] : hreq.headers) {
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      req.headers[lower] = value;
    }

    std::optional<Fault> fault;
    {
      std::lock_guard lock(mutex);
      if (auto it = faults.find(req.path); it != faults.end()) {
        HeldFault& held = it->second;
        if (held.fault.times < 0 || held.used < held.fault.times) {
          ++held.used;
          fault = held.fault;
        }
      }
    }
    if (fault && fault->hook) fault->hook(req);
    if (fault && fault->delay.count() > 0) wait_released(fault->delay);
    if (fault && fault->no_answer) {
      wait_released(std::chrono::hours(1));
      hres.status = 504;
      std::lock_guard lock(mutex);
      recorded.push_back(std::move(req));
      return;
    }

    auto started = Clock::now();
    Answer answer;
    try {
      std::lock_guard lock(mutex);
      answer = dispatch(hreq, req);
    } catch (const std::exception& e) {  // a body of an unexpected shape
      answer = refusal(std::string("fake cloud: ") + e.what(), 500);
    }
    if (fault) {
      if (fault->error || fault->message) {
        json e{{"success", false}};
        if (fault->error) e["error"] = *fault->error;
        if (fault->message) e["message"] = *fault->message;
        answer.body = e.dump();
        answer.content_type = "application/json";
      }
      if (fault->body) answer.body = *fault->body;
      if (fault->status) answer.status = *fault->status;
    }
    hres.status = answer.status;
    for (const auto& [n, v] : answer.headers) hres.set_header(n, v);
    if (fault && fault->trickle.count() > 0 && !answer.body.empty()) {
      auto body = std::make_shared<std::string>(std::move(answer.body));
      auto step = fault->trickle;
      hres.set_content_provider(body->size(), answer.content_type.c_str(),
                                [this, body, step](size_t offset, size_t, httplib::DataSink& sink) {
                                  wait_released(step);
                                  {
                                    std::lock_guard lock(mutex);
                                    if (stopping) return false;
                                  }
                                  return sink.write(body->data() + offset, 1);
                                });
    } else if (!answer.body.empty() || answer.status == 200) {
      hres.set_content(answer.body, answer.content_type.c_str());
    }
    req.handling = Clock::now() - started;

    std::lock_guard lock(mutex);
    recorded.push_back(std::move(req));
  }

  // Waits until release_held(), the fake's end, or the limit.
  void wait_released(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    uint64_t generation = release_generation;
    released.wait_for(lock, limit, [&] { return stopping || release_generation != generation; });
  }
};


namespace {

json account_json(const FakeCloud::Account& a) {
  return {{"id", a.id},
          {"email", a.email},
          {"display_name", a.display_name},
          {"provider", a.provider},
          {"access_token", a.access_token},
          {"refresh_token", a.refresh_token}};
}

json recorded_json(const RecordedRequest& r) {
  return {{"method", r.method}, {"path", r.path},   {"query", r.query},
          {"headers", r.headers}, {"body", r.body}, {"handling_ns", r.handling.count()}};
}

}  // namespace

Answer FakeCloud::Impl::control(const std::string& path, const json& b) {
  if (b.is_discarded() && path != "/__fake/requests") return refusal("Invalid JSON body");
  auto text = [&](const char* key) { return b.is_object() ? b.value(key, std::string()) : std::string(); };
  if (path == "/__fake/accounts") {
    auto& s = create_account(text("email"), text("password"), text("display_name"), "email");
    return envelope(account_json(s.account));
  }
  if (path == "/__fake/fault") {
    Fault f;
    if (b.contains("error")) f.error = text("error");
    if (b.contains("message")) f.message = text("message");
    if (b.contains("status")) f.status = b["status"].get<int>();
    if (b.contains("body")) f.body = text("body");
    f.delay = std::chrono::milliseconds(b.value("delay_ms", 0));
    f.no_answer = b.value("no_answer", false);
    f.trickle = std::chrono::milliseconds(b.value("trickle_ms", 0));
    f.times = b.value("times", -1);
    faults[text("path")] = HeldFault{std::move(f), 0};
    return envelope(json::object());
  }
  if (path == "/__fake/clear-faults") {
    faults.clear();
    return envelope(json::object());
  }
  if (path == "/__fake/release") {
    ++release_generation;
    released.notify_all();
    return envelope(json::object());
  }
  if (path == "/__fake/requests") {
    json list = json::array();
    for (const auto& r : recorded) list.push_back(recorded_json(r));
    return envelope(std::move(list));
  }
  if (path == "/__fake/clear-requests") {
    recorded.clear();
    return envelope(json::object());
  }
  if (path == "/__fake/google-user") {
    google_user = {text("email"), text("display_name")};
    return envelope(json::object());
  }
  if (path == "/__fake/callback-port") {
    options.callback_port = b.value("port", 1430);
    return envelope(json::object());
  }
  if (path == "/__fake/verification-code") {
    auto it = codes.find(text("email"));
    return envelope({{"code", it == codes.end() ? json() : json(it->second)}});
  }
  if (path == "/__fake/file") {
    files[text("path")] = File{text("body"), text("content_type")};
    return envelope(json::object());
  }
  return {404, ""};
}

FakeCloud::FakeCloud() : FakeCloud(Options{}) {}

FakeCloud::FakeCloud(Options options) : impl_(std::make_unique<Impl>()) {
  Impl* self = impl_.get();
  self->options = std::move(options);
  self->files["/api/template/download"] = {
      std::string("Category,Group,Title,Text\nGreetings,Openers,Hello,Hello! How can I help you?\n"),
      "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"};
  self->files["/updates/latest.json"] = {
      json{{"version", "0.8.0"}, {"notes", ""}, {"pub_date", "2026-01-01T00:00:00Z"}, {"platforms", json::object()}}
          .dump(),
      "application/json"};
  // Catch-all routes (not a pre-routing handler, which runs before the body is read).
  auto handler = [self](const httplib::Request& req, httplib::Response& res) { self->handle(req, res); };
  self->server.Get(".*", handler).Post(".*", handler).Put(".*", handler).Patch(".*", handler)
      .Delete(".*", handler).Options(".*", handler);
  self->server.set_payload_max_length(256u << 20);
  self->server.set_tcp_nodelay(true);
  if (self->options.port == 0) {
    self->port = self->server.bind_to_any_port("127.0.0.1");
  } else if (self->server.bind_to_port("127.0.0.1", self->options.port)) {
    self->port = self->options.port;
  }
  if (self->port <= 0) {
    std::fprintf(stderr, "fake cloud: cannot bind 127.0.0.1:%d\n", self->options.port);
    std::abort();
  }
  self->thread = std::thread([self] { self->server.listen_after_bind(); });
  for (int i = 0; i < 2500 && !self->server.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

FakeCloud::~FakeCloud() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->released.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int FakeCloud::port() const { return impl_->port; }
std::string FakeCloud::origin() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
std::string FakeCloud::api_base() const { return origin() + "/api"; }

FakeCloud::Account FakeCloud::add_account(const std::string& email, const std::string& password,
                                          const std::string& display_name) {
  std::lock_guard lock(impl_->mutex);
  return impl_->create_account(email, password, display_name, "email").account;
}

std::optional<FakeCloud::Account> FakeCloud::account_by_email(const std::string& email) const {
  std::lock_guard lock(impl_->mutex);
  if (auto* s = impl_->by_email(email)) return s->account;
  return std::nullopt;
}

void FakeCloud::set_google_user(const std::string& email, const std::string& display_name) {
  std::lock_guard lock(impl_->mutex);
  impl_->google_user = {email, display_name};
}

std::optional<std::string> FakeCloud::verification_code(const std::string& email) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->codes.find(email);
  if (it == impl_->codes.end()) return std::nullopt;
  return it->second;
}

void FakeCloud::set_callback_port(int port) {
  std::lock_guard lock(impl_->mutex);
  impl_->options.callback_port = port;
}

nlohmann::json FakeCloud::library(const std::string& user_id) const {
  std::lock_guard lock(impl_->mutex);
  nlohmann::json out = nlohmann::json::object();
  auto it = impl_->libraries.find(user_id);
  for (int k = 0; k < 3; ++k) {
    nlohmann::json list = nlohmann::json::array();
    if (it != impl_->libraries.end())
      for (const auto& [id, row] : it->second[k]) list.push_back(row.record);
    out[kKinds[k]] = std::move(list);
  }
  return out;
}

void FakeCloud::put_row(const std::string& user_id, const std::string& kind, nlohmann::json row) {
  std::lock_guard lock(impl_->mutex);
  int k = kind == "categories" ? 0 : kind == "groups" ? 1 : 2;
  auto updated = parse_time(row.at("updated_at").get<std::string>());
  std::string id = row.at("id").get<std::string>();
  impl_->libraries[user_id][k][id] = Impl::Row{std::move(row), updated.value_or(0), impl_->now_ms()};
}

void FakeCloud::remove_row(const std::string& user_id, const std::string& kind, const std::string& id) {
  std::lock_guard lock(impl_->mutex);
  int k = kind == "categories" ? 0 : kind == "groups" ? 1 : 2;
  impl_->libraries[user_id][k].erase(id);
}

void FakeCloud::set_fault(const std::string& path, Fault fault) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults[path] = Impl::HeldFault{std::move(fault), 0};
}

void FakeCloud::clear_faults() {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.clear();
}

void FakeCloud::release_held() {
  {
    std::lock_guard lock(impl_->mutex);
    ++impl_->release_generation;
  }
  impl_->released.notify_all();
}

std::vector<RecordedRequest> FakeCloud::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

std::vector<RecordedRequest> FakeCloud::requests_to(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->recorded)
    if (r.path == path) out.push_back(r);
  return out;
}

void FakeCloud::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->recorded.clear();
}

std::chrono::nanoseconds FakeCloud::handling_time() const {
  std::lock_guard lock(impl_->mutex);
  std::chrono::nanoseconds total{0};
  for (const auto& r : impl_->recorded) total += r.handling;
  return total;
}

void FakeCloud::serve_file(const std::string& path, std::string body, std::string content_type) {
  std::lock_guard lock(impl_->mutex);
  impl_->files[path] = Impl::File{std::move(body), std::move(content_type)};
}

}  // namespace pellorin::fake_cloud
