#include "net/http_client.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <type_traits>

namespace pellorin::net {
namespace {

// libcurl is loaded with the first request rather than with the program: it
// brings some thirty libraries of its own (TLS, Kerberos, LDAP, ...), and most
// runs of the program, and every run of a command that sends nothing, need
// none of them.
struct CurlApi {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
};

// The library, loaded and initialised once; the loader's text where it cannot be.
Result<const CurlApi*> curl_api() {
  static const Result<const CurlApi*> api = []() -> Result<const CurlApi*> {
    void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return fail(std::string("the HTTP library could not be loaded: ") + ::dlerror());
    static CurlApi a;
    bool found = true;
    auto bind = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
      found = found && fn != nullptr;
    };
    bind(a.global_init, "curl_global_init");
    bind(a.easy_init, "curl_easy_init");
    bind(a.easy_setopt, "curl_easy_setopt");
    bind(a.easy_getinfo, "curl_easy_getinfo");
    bind(a.easy_perform, "curl_easy_perform");
    bind(a.easy_cleanup, "curl_easy_cleanup");
    bind(a.easy_strerror, "curl_easy_strerror");
    bind(a.slist_append, "curl_slist_append");
    bind(a.slist_free_all, "curl_slist_free_all");
    if (!found) return fail(std::string("the HTTP library lacks a function of libcurl 4"));
    if (a.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail(std::string("the HTTP library did not start"));
    return &a;
  }();
  return api;
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

// The transfer library writes the method and the headers into the request as
// they stand: a line break there would end a line of the head and start one
// of the caller's choosing.
Result<void> check_request_head(const Request& request) {
  if (!is_token(request.method)) return fail(std::string(bad_method_text));
  // The transfer library takes the address as a C string: it would end at a NUL.
  if (request.url.find('\0') != std::string::npos) return fail(std::string(nul_in_address_text));
  std::optional<std::string> length;
  bool encoding = false;
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name)) return fail(std::string(bad_header_name_text));
    for (char c : value)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
        return fail("the value of the request header " + name + " holds a control character");
    if (equals_ignore_case(name, "Content-Length")) {
      // The transfer library sends each as given: a server would take one
      // length, a proxy before it the other.
      std::string own = trim(value);
      if (length && *length != own) return fail(std::string(two_lengths_text));
      length = std::move(own);
    }
    encoding = encoding || equals_ignore_case(name, "Transfer-Encoding");
  }
  if (length && encoding) return fail(std::string(two_framings_text));
  if (encoding) return fail(std::string(transfer_encoding_text));
  // A HEAD request sends no body, whatever it holds.
  const size_t sent = request.method == "HEAD" ? 0 : request.body.size();
  if (length) {
    const bool number = !length->empty() && length->find_first_not_of("0123456789") == std::string::npos;
    const size_t digits = number ? std::min(length->find_first_not_of('0'), length->size() - 1) : 0;
    if (!number || length->substr(digits) != std::to_string(sent)) return fail(length_mismatch_text(*length, sent));
  }
  return ok();
}

std::string length_mismatch_text(std::string_view value, size_t body_bytes) {
  return "the request's Content-Length " + std::string(value) + " does not match its body of " +
         std::to_string(body_bytes) + " bytes";
}

namespace {

// Only an address that names its scheme: without one the transfer library
// would guess, and send a bearer token over plain HTTP.
Result<void> check_scheme(std::string_view url) {
  for (std::string_view scheme : {"http://", "https://"})
    if (url.size() >= scheme.size() && equals_ignore_case(url.substr(0, scheme.size()), scheme)) return ok();
  return fail(std::string(no_scheme_text));
}

// One transfer: the easy handle, what its callbacks collect, and why it stopped
// when it was our own callbacks that stopped it.
struct Transfer {
  const Request& request;
  const Stream* stream = nullptr;  // null: keep the body in `body`
  const CurlApi* api = nullptr;  // set before `curl` and `header_list`
  CURL* curl = nullptr;
  curl_slist* header_list = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};

  ResponseHead head;
  bool head_delivered = false;
  bool pending_redirect = false;  // a redirect head that curl will not follow
  std::string body;
  uint64_t body_bytes = 0;

  enum class Stop { None, TooLarge, Cancelled, Stalled } stop = Stop::None;
  // The stall limit: bytes moved (both ways) at the last mark, and when.
  curl_off_t moved_at_mark = 0;
  std::chrono::steady_clock::time_point mark = std::chrono::steady_clock::now();

  explicit Transfer(const Request& r) : request(r) {}
  ~Transfer() {
    if (header_list) api->slist_free_all(header_list);
    if (curl) api->easy_cleanup(curl);
  }

  void fill_final_url() {
    char* url = nullptr;
    if (api->easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) head.final_url = url;
    api->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
  }

  void deliver_head() {
    if (head_delivered) return;
    head_delivered = true;
    fill_final_url();
    if (stream && stream->on_head) stream->on_head(head);
  }

  // A response head has ended: it is the final one unless it is an interim 1xx
  // answer or a redirect that curl is about to follow.
  // Answers false to stop the transfer (a declared length beyond the cap).
  bool head_ended() {
    long status = 0;
    api->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return true;
    if (request.follow_redirects && status >= 300 && status < 400) {
      char* location = nullptr;
      if (api->easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) return true;
      // curl gives no redirect URL for a scheme it refuses to follow; the
      // transfer then fails with its own text, and this head must not be
      // mistaken for the final one.
      for (const auto& [name, value] : head.headers)
        if (equals_ignore_case(name, "Location")) {
          pending_redirect = true;
          return true;
        }
    }
    if (request.max_body_bytes > 0) {
      curl_off_t length = -1;
      if (api->easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
          length > 0 && static_cast<uint64_t>(length) > request.max_body_bytes) {
        stop = Stop::TooLarge;
        return false;
      }
    }
    deliver_head();
    return true;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
      t->head.headers.clear();  // a new response (redirect or interim) starts
      t->pending_redirect = false;
    } else if (line == "\r\n" || line == "\n") {
      if (!t->head_ended()) return 0;
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      t->head.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return size * count;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (t->pending_redirect) return n;  // the body of a redirect is no answer
    t->body_bytes += n;
    if (t->request.max_body_bytes > 0 && t->body_bytes > t->request.max_body_bytes) {
      t->stop = Stop::TooLarge;
      return 0;
    }
    t->deliver_head();
    if (t->stream) {
      if (t->stream->on_chunk && !t->stream->on_chunk(std::string_view(data, n))) {
        t->stop = Stop::Cancelled;
        return 0;
      }
    } else {
      t->body.append(data, n);
    }
    return n;
  }

  static int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* t = static_cast<Transfer*>(user);
    if (t->stream && t->stream->cancel && t->stream->cancel->load()) {
      t->stop = Stop::Cancelled;
      return 1;
    }
    // Fewer than low_speed_bytes in low_speed_time stops the transfer: each
    // time that many have moved, a new window starts.
    const Request& r = t->request;
    if (r.low_speed_bytes > 0 && r.low_speed_time.count() > 0) {
      auto now = std::chrono::steady_clock::now();
      if (down + up - t->moved_at_mark >= r.low_speed_bytes) {
        t->moved_at_mark = down + up;
        t->mark = now;
      } else if (now - t->mark >= r.low_speed_time) {
        t->stop = Stop::Stalled;
        return 1;
      }
    }
    return 0;
  }

  Result<void> configure() {
    PELLORIN_TRY(api, curl_api());
    curl = api->easy_init();
    if (!curl) return fail("failed to create the HTTP client");
    const Request& r = request;
    api->easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    api->easy_setopt(curl, CURLOPT_URL, r.url.c_str());
    api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Only the web's schemes, for the first request and for every redirect.
    api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    api->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    api->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    api->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, r.follow_redirects ? 1L : 0L);
    api->easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(r.max_redirects));
    api->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connect_timeout.count()));
    if (r.total_timeout) api->easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(r.total_timeout->count()));

    if (r.method == "HEAD") {
      api->easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (r.method == "POST" || !r.body.empty()) {
      api->easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      api->easy_setopt(curl, CURLOPT_POSTFIELDS, r.body.data());
      if (r.method != "POST") api->easy_setopt(curl, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    } else if (r.method != "GET") {
      api->easy_setopt(curl, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }

    bool has_content_type = false;
    for (const auto& [name, value] : r.headers) {
      if (equals_ignore_case(name, "Content-Type")) has_content_type = true;
      // "Name;" is curl's form for a header sent with an empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      header_list = api->slist_append(header_list, line.c_str());
    }
    // curl would wait for "100 Continue" before a large body, and label a body
    // without a type as a form.
    header_list = api->slist_append(header_list, "Expect:");
    if (!has_content_type && !r.body.empty())
      header_list = api->slist_append(header_list, "Content-Type:");
    api->easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);

    api->easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    api->easy_setopt(curl, CURLOPT_HEADERDATA, this);
    api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    api->easy_setopt(curl, CURLOPT_WRITEDATA, this);
    api->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
    api->easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    api->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    return ok();
  }

  Result<void> perform() {
    PELLORIN_TRY_VOID(check_scheme(request.url));
    PELLORIN_TRY_VOID(check_request_head(request));
    PELLORIN_TRY_VOID(configure());
    mark = std::chrono::steady_clock::now();
    CURLcode code = api->easy_perform(curl);
    if (stop == Stop::TooLarge) return fail(std::string(body_too_large_text));
    if (stop == Stop::Cancelled) return fail(std::string(cancelled_text));
    if (stop == Stop::Stalled) return fail(stalled_text(request));
    if (code != CURLE_OK) {
      std::string text = error_buffer[0] ? std::string(error_buffer) : std::string(api->easy_strerror(code));
      return fail(std::move(text));
    }
    pending_redirect = false;
    deliver_head();
    fill_final_url();
    return ok();
  }
};

}  // namespace

std::string stalled_text(const Request& request) {
  return "Operation too slow: less than " + std::to_string(request.low_speed_bytes) + " bytes moved in " +
         std::to_string(request.low_speed_time.count()) + " seconds";
}

Result<Response> HttpClient::send(const Request& request) {
  Transfer t(request);
  PELLORIN_TRY_VOID(t.perform());
  return Response{std::move(t.head), std::move(t.body)};
}

Result<ResponseHead> HttpClient::send_streaming(const Request& request, const Stream& stream) {
  Transfer t(request);
  t.stream = &stream;
  PELLORIN_TRY_VOID(t.perform());
  return std::move(t.head);
}

}  // namespace pellorin::net
