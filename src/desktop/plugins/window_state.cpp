#include "desktop/plugins/window_state.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <iostream>

#include "desktop/main_thread.h"
#include "desktop/plugins/answer.h"
#include "desktop/plugins/fs.h"
#include "dispatch/app_handle.h"

namespace pellorin::desktop::plugins {

struct WindowStateKeeper::Tracked {
  WindowStateKeeper* keeper;
  AppWindow* window;
  WindowState last;  // size and position of the last normal (not maximized, not fullscreen) geometry
};

namespace {

int32_t int_member(const json::Value& o, std::string_view key, int32_t fallback) {
  const json::Value* v = o.find(key);
  if (v == nullptr) return fallback;
  if (v->is_int() && v->as_int() >= INT32_MIN) return static_cast<int32_t>(v->as_int());
  if (v->is_uint() && v->as_uint() <= INT32_MAX) return static_cast<int32_t>(v->as_uint());
  return fallback;
}

bool bool_member(const json::Value& o, std::string_view key, bool fallback) {
  const json::Value* v = o.find(key);
  return v != nullptr && v->is_bool() ? v->as_bool() : fallback;
}

int32_t overlap(int32_t a, int32_t a_len, int32_t b, int32_t b_len) {
  int64_t lo = std::max<int64_t>(a, b), hi = std::min<int64_t>(int64_t(a) + a_len, int64_t(b) + b_len);
  return hi > lo ? static_cast<int32_t>(hi - lo) : 0;
}

}  // namespace

std::string encode_window_states(const WindowStates& states) {
  json::Object root;
  for (const auto& [label, s] : states) {
    json::Object o;
    o["width"] = json::Value(static_cast<int64_t>(s.width));
    o["height"] = json::Value(static_cast<int64_t>(s.height));
    o["x"] = json::Value(static_cast<int64_t>(s.x));
    o["y"] = json::Value(static_cast<int64_t>(s.y));
    o["prev_x"] = json::Value(static_cast<int64_t>(s.prev_x));
    o["prev_y"] = json::Value(static_cast<int64_t>(s.prev_y));
    o["maximized"] = json::Value(s.maximized);
    o["visible"] = json::Value(s.visible);
    o["decorated"] = json::Value(s.decorated);
    o["fullscreen"] = json::Value(s.fullscreen);
    root[label] = json::Value(std::move(o));
  }
  return json::to_compact(json::Value(std::move(root)));
}

Result<WindowStates> decode_window_states(std::string_view text) {
  PELLORIN_TRY(json::Value root, json::parse(text));
  if (!root.is_object()) return fail("the window state is not a JSON object");
  WindowStates out;
  for (const auto& [label, o] : root.as_object()) {
    if (!o.is_object()) continue;
    WindowState s;
    // A file saying more than X11 holds (edited by hand) must not bring back a
    // window the web process cannot draw: such a size counts as not stored.
    const auto size_member = [&](const char* key) {
      const int v = int_member(o, key, 0);
      return v < 0 || v > dispatch::kLargestWindowCoordinate ? 0 : v;
    };
    const auto position_member = [&](const char* key, int fallback) {
      return std::clamp(int_member(o, key, fallback), dispatch::kSmallestWindowCoordinate, dispatch::kLargestWindowCoordinate);
    };
    s.width = size_member("width");
    s.height = size_member("height");
    s.x = position_member("x", 0);
    s.y = position_member("y", 0);
    s.prev_x = position_member("prev_x", s.x);
    s.prev_y = position_member("prev_y", s.y);
    s.maximized = bool_member(o, "maximized", false);
    s.visible = bool_member(o, "visible", true);
    s.decorated = bool_member(o, "decorated", true);
    s.fullscreen = bool_member(o, "fullscreen", false);
    out[label] = s;
  }
  return out;
}

Rect bring_onto_monitors(Rect w, const std::vector<Rect>& monitors) {
  if (monitors.empty()) return w;
  int32_t need_w = std::min(w.width, 50), need_h = std::min(w.height, 50);
  for (const auto& m : monitors)
    if (overlap(w.x, w.width, m.x, m.width) >= std::max(need_w, 1) &&
        overlap(w.y, w.height, m.y, m.height) >= std::max(need_h, 1))
      return w;
  const Rect& m = monitors.front();
  auto place = [](int32_t pos, int32_t len, int32_t start, int32_t span) {
    if (len >= span) return start;
    return std::clamp(pos, start, start + span - len);
  };
  w.x = place(w.x, w.width, m.x, m.width);
  w.y = place(w.y, w.height, m.y, m.height);
  return w;
}

WindowStateKeeper::WindowStateKeeper(std::string file_path, uint32_t flags)
    : file_path_(std::move(file_path)), flags_(flags) {}

void WindowStateKeeper::load() {
  auto bytes = read_whole_file(file_path_);
  if (!bytes.ok()) return;  // no state saved yet
  auto states = decode_window_states(*bytes);
  if (!states.ok()) {
    std::cerr << "Window state ignored: " << file_path_ << ": " << states.error() << std::endl;
    return;
  }
  std::lock_guard lock(mutex_);
  states_ = std::move(states).value();
}

void WindowStateKeeper::capture(Tracked& t) {
  GtkWindow* gw = t.window->gtk_window();
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(gw));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gw));
  GdkWindowState st = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState(0);
  bool maximized = (st & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  bool fullscreen = (st & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  // Only a shown, normal window tells where it stands; a hidden one keeps what it last showed.
  if (gtk_widget_get_visible(GTK_WIDGET(gw)) && !maximized && !fullscreen) {
    int x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(gw, &x, &y);
    gtk_window_get_size(gw, &w, &h);
    t.last.x = x * scale;
    t.last.y = y * scale;
    t.last.width = w * scale;
    t.last.height = h * scale;
    t.last.prev_x = t.last.x;
    t.last.prev_y = t.last.y;
  }
  if (gtk_widget_get_visible(GTK_WIDGET(gw))) {
    t.last.maximized = maximized;
    t.last.fullscreen = fullscreen;
  }
  t.last.visible = gtk_widget_get_visible(GTK_WIDGET(gw));
  t.last.decorated = gtk_window_get_decorated(gw);
}

gboolean WindowStateKeeper::on_configure(GtkWidget*, GdkEvent*, gpointer self) {
  auto* t = static_cast<Tracked*>(self);
  t->keeper->capture(*t);
  return FALSE;
}

gboolean WindowStateKeeper::on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self) {
  auto* t = static_cast<Tracked*>(self);
  t->keeper->capture(*t);
  return FALSE;
}

void WindowStateKeeper::track_and_restore(AppWindow& window) {
  auto t = std::make_unique<Tracked>(Tracked{this, &window, {}});
  capture(*t);
  g_signal_connect(window.gtk_window(), "configure-event", G_CALLBACK(on_configure), t.get());
  g_signal_connect(window.gtk_window(), "window-state-event", G_CALLBACK(on_window_state), t.get());
  tracked_.push_back(std::move(t));
  (void)restore(window, flags_);
}

Result<void> WindowStateKeeper::restore(AppWindow& window, uint32_t flags) {
  return run_on_main([&]() -> Result<void> {
    WindowState s;
    {
      std::lock_guard lock(mutex_);
      auto it = states_.find(window.label());
      if (it == states_.end()) return ok();
      s = it->second;
    }
    GtkWindow* gw = window.gtk_window();
    int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(gw)));
    if ((flags & kStateDecorations) != 0) gtk_window_set_decorated(gw, s.decorated);
    Rect r{s.x / scale, s.y / scale, s.width / scale, s.height / scale};
    if ((flags & kStateSize) == 0 || r.width <= 0 || r.height <= 0) gtk_window_get_size(gw, &r.width, &r.height);
    if ((flags & kStateSize) != 0 && s.width > 0 && s.height > 0) gtk_window_resize(gw, r.width, r.height);
    if ((flags & kStatePosition) != 0) {
      GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(gw));
      std::vector<Rect> monitors;
      GdkMonitor* primary = gdk_display_get_primary_monitor(display);
      int n = gdk_display_get_n_monitors(display);
      for (int i = -1; i < n; ++i) {
        GdkMonitor* m = i < 0 ? primary : gdk_display_get_monitor(display, i);
        if (m == nullptr || (i >= 0 && m == primary)) continue;
        GdkRectangle g;
        gdk_monitor_get_geometry(m, &g);
        monitors.push_back(Rect{g.x, g.y, g.width, g.height});
      }
      Rect placed = bring_onto_monitors(r, monitors);
      gtk_window_move(gw, placed.x, placed.y);
    }
    if ((flags & kStateMaximized) != 0 && s.maximized) gtk_window_maximize(gw);
    if ((flags & kStateFullscreen) != 0 && s.fullscreen) gtk_window_fullscreen(gw);
    // Never hidden at start: a window saved while hidden in the tray comes back shown.
    if ((flags & kStateVisible) != 0 && s.visible && !gtk_widget_get_visible(GTK_WIDGET(gw))) (void)window.show();
    return ok();
  });
}

Result<void> WindowStateKeeper::save(uint32_t flags) {
  WindowStates states;
  run_on_main([&] {
    std::lock_guard lock(mutex_);
    for (auto& t : tracked_) {
      capture(*t);
      WindowState& s = states_[t->window->label()];
      const WindowState& now = t->last;
      if ((flags & kStateSize) != 0) {
        s.width = now.width;
        s.height = now.height;
      }
      if ((flags & kStatePosition) != 0) {
        s.x = now.x;
        s.y = now.y;
        s.prev_x = now.prev_x;
        s.prev_y = now.prev_y;
      }
      if ((flags & kStateMaximized) != 0) s.maximized = now.maximized;
      if ((flags & kStateVisible) != 0) s.visible = now.visible;
      if ((flags & kStateDecorations) != 0) s.decorated = now.decorated;
      if ((flags & kStateFullscreen) != 0) s.fullscreen = now.fullscreen;
    }
    states = states_;
  });
  std::lock_guard lock(mutex_);
  return write_file_atomically(file_path_, encode_window_states(states));
}

Result<void> save_window_state(Application& app) {
  auto keeper = app.state().try_get<WindowStateKeeper>();
  if (!keeper) return fail("The window state is not kept in this program");
  return keeper->save(kStateAll);
}

namespace {

uint32_t flags_argument(const dispatch::CallArgs& args, uint32_t fallback) {
  const json::Value* v = args.object().find("flags");
  return v != nullptr && v->is_uint() ? static_cast<uint32_t>(v->as_uint() & kStateAll) : fallback;
}

gboolean end_loop(gpointer app) {
  static_cast<Application*>(app)->exit(0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

Plugin window_state_plugin(uint32_t flags) {
  return Plugin{
      "window-state",
      [flags](Application& app) -> Result<void> {
        // No data directory: setup stops the program with its own text.
        const auto& data_dir = app.data_directory();
        if (!data_dir.ok()) return ok();
        const std::string& dir = *data_dir;
        auto keeper = std::make_shared<WindowStateKeeper>(dir + "/" + kWindowStateFile, flags);
        keeper->load();
        app.state().manage(keeper);
        // SIGTERM and SIGINT end the loop in an orderly way, so the state is saved.
        g_unix_signal_add(SIGTERM, end_loop, &app);
        g_unix_signal_add(SIGINT, end_loop, &app);
        // Restore once "main" exists: the application creates it when the loop is
        // ready, at a higher priority than this idle check.
        auto* ctx = new std::pair<Application*, std::shared_ptr<WindowStateKeeper>>(&app, keeper);
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer data) -> gboolean {
              auto* c = static_cast<std::pair<Application*, std::shared_ptr<WindowStateKeeper>>*>(data);
              AppWindow* w = c->first->window(context::kMainWindowLabel);
              if (w == nullptr) return G_SOURCE_CONTINUE;
              c->second->track_and_restore(*w);
              return G_SOURCE_REMOVE;
            },
            ctx, [](gpointer data) { delete static_cast<std::pair<Application*, std::shared_ptr<WindowStateKeeper>>*>(data); });
        return ok();
      },
      [](Application& app, PluginCall call, dispatch::Reply reply) {
        auto keeper = app.state().try_get<WindowStateKeeper>();
        if (!keeper) return reply(fail("The window state is not kept in this program"));
        if (call.command == "filename") return reply(answer_text(kWindowStateFile));
        if (call.command == "save_window_state") {
          uint32_t f = flags_argument(call.args, kStateAll);
          app.runtime().spawn([keeper, f, reply] { reply(answer(keeper->save(f))); });
          return;
        }
        if (call.command == "restore_state") {
          auto label = call.args.optional_text("label");
          if (!label.ok()) return reply(label.failure());
          AppWindow* w = app.window(label->value_or(context::kMainWindowLabel));
          if (w == nullptr) return reply(fail("window not found"));
          return reply(answer(keeper->restore(*w, flags_argument(call.args, kStateAll))));
        }
        reply(fail(dispatch::command_not_found_text(call.name)));
      },
      [](Application& app) {
        if (auto r = save_window_state(app); !r.ok()) std::cerr << "Failed to save the window state: " << r.error() << std::endl;
      }};
}

}  // namespace pellorin::desktop::plugins
