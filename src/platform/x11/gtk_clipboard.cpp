#include "platform/x11/gtk_clipboard.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "platform/image_format.h"
#include "platform/process_path.h"
#include "platform/x11/main_loop.h"

// Xlib last: its macros (Bool, None, Status) would clash with the names above.
#include <gdk/gdkx.h>

#include "platform/x11/client_process.h"

namespace pellorin::platform::x11 {
namespace {

constexpr std::string_view kNotTaken = "the clipboard could not be taken";

::GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

// What the clipboard serves, kept until GTK clears it.
struct Served {
  enum Kind { Text, Files, Image } kind;
  std::string text;       // the text, or the uri-list
  GdkPixbuf* pixbuf = nullptr;
  std::uint64_t content = 0;  // which of the program's writes this is
  std::vector<Atom> offered;   // the targets it is offered as
  ~Served() {
    if (pixbuf) g_object_unref(pixbuf);
  }
};

// The program's writes and the fetches answered, each fetch with the process
// of the window that asked. A fetch is counted once GTK has sent the answer
// and the display server has taken it (GTK sends it after serve() returns).
struct FetchLog {
  struct Fetch {
    std::uint64_t number;
    std::uint64_t content;
    std::int64_t pid;  // 0: not known
    std::string target;
  };
  // Far more fetches than come in while a paste waits, a polling clipboard
  // manager's among them.
  static constexpr size_t kKept = 64;

  std::mutex mutex;
  std::condition_variable moved;
  std::uint64_t fetches = 0;
  std::uint64_t written = 0;  // the latest write
  std::uint64_t lost = 0;     // the latest write that another program took the clipboard from
  std::deque<Fetch> recent;
  // The asks turned down: a target that the content is not offered as.
  std::uint64_t refusals = 0;
  std::deque<Fetch> refused;

  void changed(auto&& change) {
    {
      std::lock_guard lock(mutex);
      change();
    }
    moved.notify_all();
  }
};

FetchLog& fetch_log() {
  static FetchLog* log = new FetchLog;  // outlives every thread that waits on it
  return *log;
}

// The fetcher's process (client_process); 0 when the server cannot tell.
// Either way a round trip: once it is back, the server has taken every
// request sent before it, the answer to the fetch among them.
std::int64_t requestor_pid(Window requestor) {
  GdkDisplay* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) return 0;
  gdk_x11_display_error_trap_push(display);
  const auto pid = client_process(GDK_DISPLAY_XDISPLAY(display), requestor);
  gdk_x11_display_error_trap_pop_ignored(display);
  // No question went to the server (no extension, no window): ask for the
  // round trip on its own.
  if (!pid) gdk_display_sync(display);
  return pid.value_or(0);
}

struct AnsweredFetch {
  std::uint64_t content;
  Window requestor;
  std::string target;
};

gboolean count_fetch(gpointer data) {
  std::unique_ptr<AnsweredFetch> fetch(static_cast<AnsweredFetch*>(data));
  const std::int64_t pid = requestor_pid(fetch->requestor);
  auto& log = fetch_log();
  log.changed([&] {
    log.recent.push_back({++log.fetches, fetch->content, pid, std::move(fetch->target)});
    if (log.recent.size() > FetchLog::kKept) log.recent.pop_front();
  });
  return G_SOURCE_REMOVE;
}

// What the clipboard serves now, as far as the asks turned down go: on the
// main loop's thread only.
const Served* current_content = nullptr;

// Every ask for the clipboard comes to the program as a SelectionRequest;
// GTK answers those for a target the content is not offered as with a
// refusal of its own, without serve(). They are counted here: a window that
// asked for a text of a picture has looked at the paste and taken nothing.
// The targets that are about the selection itself (TARGETS, TIMESTAMP, ...)
// are no ask for the content. Counted before GTK sends its refusal, so that
// a wait that looks once the asker has its answer finds it.
GdkFilterReturn watch_asks(GdkXEvent* xevent, GdkEvent*, gpointer) {
  const auto* event = static_cast<const XEvent*>(xevent);
  if (event->type != SelectionRequest || !current_content) return GDK_FILTER_CONTINUE;
  const XSelectionRequestEvent& ask = event->xselectionrequest;
  GdkDisplay* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) return GDK_FILTER_CONTINUE;
  if (ask.selection != gdk_x11_get_xatom_by_name_for_display(display, "CLIPBOARD")) return GDK_FILTER_CONTINUE;
  const auto& offered = current_content->offered;
  if (std::find(offered.begin(), offered.end(), ask.target) != offered.end()) return GDK_FILTER_CONTINUE;
  const gchar* name = gdk_x11_get_xatom_name_for_display(display, ask.target);
  const std::string target = name ? name : "";
  for (const char* about : {"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION",
                            "INSERT_PROPERTY"})
    if (target == about) return GDK_FILTER_CONTINUE;
  const std::int64_t pid = requestor_pid(ask.requestor);
  const std::uint64_t content = current_content->content;
  auto& log = fetch_log();
  log.changed([&] {
    log.refused.push_back({++log.refusals, content, pid, target});
    if (log.refused.size() > FetchLog::kKept) log.refused.pop_front();
  });
  return GDK_FILTER_CONTINUE;
}

// The window that asked for what serve() answers: GTK calls serve() while it
// handles that window's selection request.
Window current_requestor() {
  GdkEvent* event = gtk_get_current_event();
  if (!event) return 0;
  Window requestor = 0;
  if (event->type == GDK_SELECTION_REQUEST && event->selection.requestor &&
      GDK_IS_X11_WINDOW(event->selection.requestor))
    requestor = gdk_x11_window_get_xid(event->selection.requestor);
  gdk_event_free(event);
  return requestor;
}

enum TargetInfo : guint { kTextInfo = 1, kUriListInfo = 2, kGnomeCopiedInfo = 3, kImageInfo = 4 };

void serve(::GtkClipboard*, GtkSelectionData* data, guint info, gpointer user) {
  auto* s = static_cast<Served*>(user);
  switch (info) {
    case kTextInfo:
      gtk_selection_data_set_text(data, s->text.data(), gint(s->text.size()));
      break;
    case kUriListInfo:
      gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                             reinterpret_cast<const guchar*>(s->text.data()), gint(s->text.size()));
      break;
    case kGnomeCopiedInfo: {
      // "copy", then one URI a line.
      std::string body = "copy";
      size_t start = 0;
      while (start < s->text.size()) {
        size_t end = s->text.find("\r\n", start);
        body += "\n" + s->text.substr(start, end - start);
        start = end == std::string::npos ? s->text.size() : end + 2;
      }
      gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                             reinterpret_cast<const guchar*>(body.data()), gint(body.size()));
      break;
    }
    case kImageInfo:
      gtk_selection_data_set_pixbuf(data, s->pixbuf);
      break;
  }
  std::string target;
  if (gchar* name = gdk_atom_name(gtk_selection_data_get_target(data))) {
    target = name;
    g_free(name);
  }
  // Ahead of the X events still queued, so the count moves before another key is read.
  g_idle_add_full(G_PRIORITY_HIGH, count_fetch, new AnsweredFetch{s->content, current_requestor(), std::move(target)},
                  nullptr);
}

// Another program took the clipboard, or the program wrote something else.
void clear(::GtkClipboard*, gpointer user) {
  auto* s = static_cast<Served*>(user);
  auto& log = fetch_log();
  log.changed([&] { log.lost = std::max(log.lost, s->content); });
  if (current_content == s) current_content = nullptr;
  delete s;
}

// Takes the clipboard with the content; on the main loop.
Result<void> take(std::unique_ptr<Served> served, std::chrono::milliseconds limit) {
  auto* raw = served.release();
  auto taken = run_on_main_loop<std::monostate>(
             [raw](auto done) {
               GtkTargetList* list = gtk_target_list_new(nullptr, 0);
               switch (raw->kind) {
                 case Served::Text: gtk_target_list_add_text_targets(list, kTextInfo); break;
                 case Served::Files:
                   // Files only: with a text target a text field would paste the path.
                   gtk_target_list_add(list, gdk_atom_intern_static_string("text/uri-list"), 0, kUriListInfo);
                   gtk_target_list_add(list, gdk_atom_intern_static_string("x-special/gnome-copied-files"), 0,
                                       kGnomeCopiedInfo);
                   break;
                 case Served::Image: gtk_target_list_add_image_targets(list, kImageInfo, TRUE); break;
               }
               auto& log = fetch_log();
               {
                 std::lock_guard lock(log.mutex);
                 raw->content = log.written + 1;
               }
               static const bool watching = [] {
                 gdk_window_add_filter(nullptr, watch_asks, nullptr);
                 return true;
               }();
               (void)watching;
               gint n = 0;
               GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &n);
               GdkDisplay* display = gdk_display_get_default();
               for (gint i = 0; i < n && GDK_IS_X11_DISPLAY(display); ++i)
                 raw->offered.push_back(gdk_x11_get_xatom_by_name_for_display(display, targets[i].target));
               const gboolean taken = gtk_clipboard_set_with_data(clipboard(), targets, guint(n), serve, clear, raw);
               gtk_target_table_free(targets, n);
               gtk_target_list_unref(list);
               if (!taken) {
                 delete raw;
                 return done(fail(std::string(kNotTaken)));
               }
               log.changed([&] { log.written = raw->content; });
               current_content = raw;
               // A clipboard manager may keep every target once the program quits.
               gtk_clipboard_set_can_store(clipboard(), nullptr, 0);
               done(std::monostate{});
             },
             limit);
  if (!taken) return taken.failure();
  return ok();
}

struct DecodeState {
  bool too_large = false;
};

Result<GdkPixbuf*> decode(std::string_view encoded) {
  auto format = sniff_image_format(encoded);
  if (!format) return fail(std::string(image_format_unknown_text));
  if (encoded.size() > kMaxImageBytes) return fail(std::string(image_too_large_text));
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(std::string(image_loader_name(*format)).c_str(), &error);
  if (!loader) {
    std::string text = error ? error->message : "no image loader";
    g_clear_error(&error);
    return fail(text);
  }
  DecodeState state;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* l, gint w, gint h, gpointer user) {
                     if (uint64_t(w) * uint64_t(h) > kMaxImagePixels) {
                       static_cast<DecodeState*>(user)->too_large = true;
                       gdk_pixbuf_loader_set_size(l, 0, 0);  // a zero size makes the decoder stop before it allocates
                     }
                   }),
                   &state);
  const bool written =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(encoded.data()), encoded.size(), &error);
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  std::string text = error ? error->message : "the image could not be decoded";
  g_clear_error(&error);
  GdkPixbuf* pixbuf = (written && closed) ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  if (state.too_large) {
    if (pixbuf) g_object_unref(pixbuf);
    return fail(std::string(image_too_large_text));
  }
  if (!pixbuf) return fail(text);
  return pixbuf;
}

}  // namespace

Result<std::string> file_uri_list(const std::vector<std::string>& paths) {
  std::string out;
  for (const auto& p : paths) {
    std::error_code ec;
    const std::string absolute = std::filesystem::absolute(p, ec).string();
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(ec ? p.c_str() : absolute.c_str(), nullptr, &error);
    if (!uri) {
      std::string text = error ? error->message : "invalid path";
      g_clear_error(&error);
      return fail(text);
    }
    out += uri;
    out += "\r\n";
    g_free(uri);
  }
  return out;
}

Result<void> GtkSystemClipboard::set_text(std::string_view text) {
  auto s = std::make_unique<Served>();
  s->kind = Served::Text;
  s->text = std::string(text);
  return take(std::move(s), limit_);
}

Result<void> GtkSystemClipboard::set_files(const std::vector<std::string>& paths) {
  PELLORIN_TRY(std::string uris, file_uri_list(paths));
  auto s = std::make_unique<Served>();
  s->kind = Served::Files;
  s->text = std::move(uris);
  return take(std::move(s), limit_);
}

Result<void> GtkSystemClipboard::set_image(std::string_view encoded) {
  PELLORIN_TRY(GdkPixbuf * pixbuf, decode(encoded));
  auto s = std::make_unique<Served>();
  s->kind = Served::Image;
  s->pixbuf = pixbuf;
  return take(std::move(s), limit_);
}

Result<std::optional<std::string>> GtkSystemClipboard::text() {
  return run_on_main_loop<std::optional<std::string>>(
      [](auto done) {
        auto* cb = new std::function<void(Result<std::optional<std::string>>)>(std::move(done));
        gtk_clipboard_request_text(
            clipboard(),
            [](::GtkClipboard*, const gchar* text, gpointer user) {
              auto* f = static_cast<std::function<void(Result<std::optional<std::string>>)>*>(user);
              (*f)(text ? std::optional<std::string>(text) : std::nullopt);
              delete f;
            },
            cb);
      },
      limit_);
}

ClipboardMark GtkSystemClipboard::mark() {
  auto& log = fetch_log();
  std::lock_guard lock(log.mutex);
  return {log.written, log.fetches, log.refusals};
}

FetchOutcome GtkSystemClipboard::wait_fetched_by(ClipboardMark since, std::int64_t pid,
                                                 std::chrono::milliseconds limit) {
  // A Windows program under Wine has its pastes fetched by its prefix's
  // desktop process. Another fetcher's prefix is read only for a target under
  // Wine, once per fetcher and wait, and here rather than on the main loop,
  // where a polling clipboard manager's fetches come many times a second; and
  // with the log let go, which the main loop takes for every fetch.
  const auto wine_prefix = wine_prefix_of(pid);
  std::map<std::int64_t, std::optional<std::string>> prefixes;
  auto& log = fetch_log();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(log.mutex);
  for (;;) {
    std::vector<std::int64_t> unread;  // fetchers of the content whose prefix is not read yet
    for (const auto& f : log.recent) {
      if (f.number <= since.fetches || f.content != since.content || pid <= 0 || f.pid <= 0) continue;
      if (f.pid == pid) return FetchOutcome::Fetched;
      if (!wine_prefix) continue;
      if (auto at = prefixes.find(f.pid); at == prefixes.end())
        unread.push_back(f.pid);
      else if (at->second == wine_prefix)
        return FetchOutcome::Fetched;
    }
    if (!unread.empty()) {
      lock.unlock();
      bool same_prefix = false;
      for (const std::int64_t fetcher : unread) {
        auto [at, added] = prefixes.try_emplace(fetcher);
        if (added) at->second = wine_prefix_of(fetcher);
        same_prefix = same_prefix || at->second == wine_prefix;
      }
      // Their fetches were in the log: one of the prefix's is the target's.
      if (same_prefix) return FetchOutcome::Fetched;
      lock.lock();
      continue;
    }
    if (log.written != since.content || log.lost >= since.content) return FetchOutcome::Lost;
    if (std::chrono::steady_clock::now() >= deadline) {
      for (const auto& f : log.refused)
        if (f.number > since.refusals && f.content == since.content && pid > 0 && f.pid == pid)
          return FetchOutcome::Refused;
      return FetchOutcome::NotFetched;
    }
    log.moved.wait_until(lock, deadline);
  }
}

std::vector<std::string> GtkSystemClipboard::fetched_targets(ClipboardMark since, std::int64_t pid) {
  auto& log = fetch_log();
  std::lock_guard lock(log.mutex);
  std::vector<std::string> out;
  for (const auto& f : log.recent)
    if (f.number > since.fetches && f.content == since.content && pid > 0 && f.pid == pid) out.push_back(f.target);
  return out;
}

void hand_clipboard_to_manager() {
  // GTK asks the CLIPBOARD_MANAGER owner to SAVE_TARGETS (and serves it the
  // content meanwhile) only while the program owns the clipboard and a manager
  // runs; otherwise this returns at once.
  gtk_clipboard_store(clipboard());
}

}  // namespace pellorin::platform::x11
