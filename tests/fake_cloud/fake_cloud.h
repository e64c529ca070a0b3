#pragma once
// FakeCloud: the one stand-in for the maker's cloud service, on loopback, for
// every test that needs the cloud. It keeps real per-account state: accounts with
// tokens and verification codes, and each account's library as the sync check,
// pull and push see it. It plays Google's authorization page too, so a sign-in
// can run its whole road to the local callback server.
//
// Every request is recorded (with the time the fake spent handling it), and any
// path can be told to misbehave (Fault). Tests in C++ use this class; other
// tests run the fake-cloud executable and steer it through "/__fake/...".
//
// Paths (API under "/api"):
//   POST /api/sync/check, /api/sync/pull, /api/sync/push   (bearer token)
//   POST /api/auth/check-email, /api/auth/send-verification, /api/auth/register,
//        /api/auth/login, /api/auth/refresh, /api/auth/reset-password, /api/auth/logout
//   GET  /api/auth/me                                       (bearer token)
//   POST /api/translate, /api/ai/{correct,polish,summarize,expand,rewrite,reply}
//   GET  /api/template/download, /updates/latest.json and any file set with serve_file()
//   GET  /o/oauth2/auth            Google's authorization page: redirects to redirect_uri
//   GET  /auth/google/callback     the service's end of the Google road: redirects the
//                                  browser to http://127.0.0.1:{callback_port}/auth/...

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pellorin::fake_cloud {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string query;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::chrono::nanoseconds handling{0};        // the fake's own work, faults' waits excluded

  std::optional<std::string> header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
};

// What a path does instead of (or besides) its normal answer. Unset members
// change nothing.
struct Fault {
  std::optional<std::string> error;     // answer {"success":false,"error":...}
  std::optional<std::string> message;   // ... with this "message" (alone or with error)
  std::optional<int> status;            // this HTTP status (with the normal or the fault's body)
  std::optional<std::string> body;      // exactly this body (malformed, duplicate keys, HTML, ...)
  std::chrono::milliseconds delay{0};   // wait before answering
  bool no_answer = false;               // hold the request, unanswered, until release_held() or stop
  // Send the head at once, then the body one byte at a time with this wait
  // before each byte: a service that trickles its answer.
  std::chrono::milliseconds trickle{0};
  std::function<void(const RecordedRequest&)> hook;  // runs while the request is being handled
  int times = -1;                       // requests it applies to; -1: every one
};

inline constexpr std::string_view kHtmlBody = "<html><body><h1>502 Bad Gateway</h1></body></html>";

class FakeCloud {
 public:
  struct Options {
    int port = 0;               // 0: any free port
    int callback_port = 1430;   // where the Google road sends the browser
    std::string verification_code = "123456";
  };

  FakeCloud();
  explicit FakeCloud(Options options);
  ~FakeCloud();
  FakeCloud(const FakeCloud&) = delete;
  FakeCloud& operator=(const FakeCloud&) = delete;

  int port() const;
  std::string origin() const;    // "http://127.0.0.1:{port}"
  std::string api_base() const;  // origin() + "/api"

  struct Account {
    std::string id;
    std::string email;
    std::string display_name;
    std::string provider;
    std::string access_token;
    std::string refresh_token;
  };
  // A signed-up e-mail account, with fresh tokens.
  Account add_account(const std::string& email, const std::string& password,
                      const std::string& display_name = "");
  std::optional<Account> account_by_email(const std::string& email) const;
  // The Google account that the stand-in authorization page signs in.
  void set_google_user(const std::string& email, const std::string& display_name);
  // The code the fake "sent" for this address and type, if any.
  std::optional<std::string> verification_code(const std::string& email) const;
  void set_callback_port(int port);

  // The account's library as a pull would give it from the beginning, each row
  // in the server records' form: {"categories": [...], "groups": [...], "phrases": [...]}.
  nlohmann::json library(const std::string& user_id) const;
  // Puts a row (server record form; "updated_at" required) into an account's
  // library as if another device had pushed it now. kind: categories, groups, phrases.
  void put_row(const std::string& user_id, const std::string& kind, nlohmann::json row);
  void remove_row(const std::string& user_id, const std::string& kind, const std::string& id);

  void set_fault(const std::string& path, Fault fault);
  void clear_faults();
  // Ends every held request (they are answered 504).
  void release_held();

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  void clear_requests();
  std::chrono::nanoseconds handling_time() const;

  // Serves `body` at `path` (GET) with the content type.
  void serve_file(const std::string& path, std::string body, std::string content_type);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace pellorin::fake_cloud
