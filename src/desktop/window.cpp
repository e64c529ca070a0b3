#include "desktop/window.h"

#include <gdk/gdkx.h>

#include "desktop/main_thread.h"
#include "platform/window_focus.h"

namespace pellorin::desktop {

using dispatch::PhysicalPosition;
using dispatch::PhysicalSize;

namespace {

GdkWindowEdge gdk_edge(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::NorthWest: return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeEdge::North: return GDK_WINDOW_EDGE_NORTH;
    case ResizeEdge::NorthEast: return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeEdge::West: return GDK_WINDOW_EDGE_WEST;
    case ResizeEdge::East: return GDK_WINDOW_EDGE_EAST;
    case ResizeEdge::SouthWest: return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeEdge::South: return GDK_WINDOW_EDGE_SOUTH;
    case ResizeEdge::SouthEast: return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

const char* cursor_name(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::NorthWest: return "nw-resize";
    case ResizeEdge::North: return "n-resize";
    case ResizeEdge::NorthEast: return "ne-resize";
    case ResizeEdge::West: return "w-resize";
    case ResizeEdge::East: return "e-resize";
    case ResizeEdge::SouthWest: return "sw-resize";
    case ResizeEdge::South: return "s-resize";
    case ResizeEdge::SouthEast: return "se-resize";
  }
  return "default";
}

}  // namespace

AppWindow::AppWindow(const context::WindowConfiguration& config, GtkWidget* child, EventHandler on_event,
                     std::function<void(bool)> set_child_transparent)
    : label_(config.label),
      transparent_(config.transparent),
      min_width_(config.min_width),
      min_height_(config.min_height),
      child_(child),
      on_event_(std::move(on_event)),
      set_child_transparent_(std::move(set_child_transparent)) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  g_object_ref_sink(window_);
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, config.width, config.height);
  GdkGeometry geometry{};
  geometry.min_width = config.min_width;
  geometry.min_height = config.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(window_, config.decorations);
  gtk_window_set_resizable(window_, config.resizable);
  gtk_window_set_keep_above(window_, config.always_on_top);
  gtk_window_set_keep_below(window_, config.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window_, config.skip_taskbar);
  gtk_window_set_accept_focus(window_, config.focusable);
  gtk_window_set_focus_on_map(window_, config.focus);
  gtk_window_set_deletable(window_, config.closable);
  if (config.visible_on_all_workspaces) gtk_window_stick(window_);

  // An RGBA visual lets the page's rounded, shadowed body show through where a
  // compositor blends it; without one the background stays opaque.
  GdkScreen* screen = gtk_window_get_screen(window_);
  if (transparent_) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    g_signal_connect(screen, "composited-changed", G_CALLBACK(on_composited_changed), this);
  }
  apply_transparency();

  gtk_container_add(GTK_CONTAINER(window_), child_);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(child_, "button-press-event", G_CALLBACK(on_button_press), this);
  scale_seen_ = scale();
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(on_scale_changed), this);
  g_signal_connect_after(window_, "map", G_CALLBACK(on_map), this);
  g_signal_connect_after(window_, "size-allocate", G_CALLBACK(on_size_allocate), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "button-press-event", G_CALLBACK(on_border_press), this);
  gtk_widget_show(child_);
  if (config.maximized) gtk_window_maximize(window_);
  if (config.visible) gtk_widget_show(GTK_WIDGET(window_));
}

AppWindow::~AppWindow() {
  for (auto& b : border_) {
    gtk_widget_unregister_window(GTK_WIDGET(window_), b.window);
    gdk_window_destroy(b.window);
  }
  if (transparent_) g_signal_handlers_disconnect_by_data(gtk_window_get_screen(window_), this);
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
}

void AppWindow::apply_transparency() {
  GdkScreen* screen = gtk_window_get_screen(window_);
  bool on = transparent_ && gdk_screen_is_composited(screen) && gdk_screen_get_rgba_visual(screen) != nullptr;
  if (set_child_transparent_) set_child_transparent_(on);
}

void AppWindow::on_composited_changed(GdkScreen*, gpointer self) { static_cast<AppWindow*>(self)->apply_transparency(); }

gboolean AppWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<AppWindow*>(self);
  WindowEvent e;
  e.kind = WindowEvent::Kind::CloseRequested;
  if (w->on_event_) w->on_event_(*w, e);
  return e.prevent_close ? TRUE : FALSE;
}

void AppWindow::on_map(GtkWidget*, gpointer self) { static_cast<AppWindow*>(self)->place_resize_border(); }

void AppWindow::on_size_allocate(GtkWidget*, GdkRectangle*, gpointer self) {
  static_cast<AppWindow*>(self)->place_resize_border();
}

gboolean AppWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* w = static_cast<AppWindow*>(self);
  const GdkRectangle now{event->x, event->y, event->width, event->height};
  const std::optional<GdkRectangle> before = w->configured_;
  w->configured_ = now;
  if (!w->on_event_) return FALSE;
  if (!before || before->x != now.x || before->y != now.y) {
    WindowEvent e;
    e.kind = WindowEvent::Kind::Moved;
    w->on_event_(*w, e);
  }
  if (!before || before->width != now.width || before->height != now.height) {
    WindowEvent e;
    e.kind = WindowEvent::Kind::Resized;
    w->on_event_(*w, e);
  }
  return FALSE;
}

gboolean AppWindow::on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self) {
  static_cast<AppWindow*>(self)->place_resize_border();
  return FALSE;
}

// Made once the window and the web view have their own windows (at the first
// map), then moved with every size and hidden while maximised or fullscreen;
// raised each time, since the web view's window may be made or stacked anew.
void AppWindow::place_resize_border() {
  GdkWindow* top = gtk_widget_get_window(GTK_WIDGET(window_));
  if (top == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window_))) return;
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(window_));
  const int height = gtk_widget_get_allocated_height(GTK_WIDGET(window_));
  const auto pieces = resize_border(width, height);
  if (border_.empty()) {
    GdkDisplay* display = gdk_window_get_display(top);
    for (const auto& piece : pieces) {
      GdkWindowAttr attr{};
      attr.window_type = GDK_WINDOW_CHILD;
      attr.wclass = GDK_INPUT_ONLY;
      attr.width = attr.height = 1;
      attr.event_mask = GDK_BUTTON_PRESS_MASK;
      attr.cursor = gdk_cursor_new_from_name(display, cursor_name(piece.edge));
      GdkWindow* w = gdk_window_new(top, &attr, attr.cursor != nullptr ? GDK_WA_CURSOR : 0);
      if (attr.cursor != nullptr) g_object_unref(attr.cursor);
      gtk_widget_register_window(GTK_WIDGET(window_), w);
      border_.push_back({piece.edge, w});
    }
  }
  GdkWindowState state = gdk_window_get_state(top);
  const bool resizes = gtk_window_get_resizable(window_) &&
                       (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) == 0;
  for (size_t i = 0; i < border_.size() && i < pieces.size(); ++i) {
    const BorderPiece& piece = pieces[i];
    if (!resizes || piece.width == 0 || piece.height == 0) {
      gdk_window_hide(border_[i].window);
      continue;
    }
    gdk_window_move_resize(border_[i].window, piece.x, piece.y, piece.width, piece.height);
    gdk_window_show(border_[i].window);  // shown is raised above its siblings, the web view's window
  }
}

gboolean AppWindow::on_border_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* w = static_cast<AppWindow*>(self);
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  for (const auto& b : w->border_) {
    if (b.window != event->window) continue;
    gtk_window_begin_resize_drag(w->window_, gdk_edge(b.edge), static_cast<int>(event->button),
                                 static_cast<int>(event->x_root), static_cast<int>(event->y_root), event->time);
    return TRUE;
  }
  return FALSE;
}

gboolean AppWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* w = static_cast<AppWindow*>(self);
  if (event->type == GDK_BUTTON_PRESS)
    w->last_press_ = Press{static_cast<int>(event->button), static_cast<int>(event->x_root),
                           static_cast<int>(event->y_root), event->time};
  return FALSE;
}

void AppWindow::replace_child(GtkWidget* widget) {
  g_signal_handlers_disconnect_by_data(child_, this);
  gtk_container_remove(GTK_CONTAINER(window_), child_);
  child_ = widget;
  gtk_container_add(GTK_CONTAINER(window_), child_);
  gtk_widget_show(child_);
  gtk_widget_child_focus(child_, GTK_DIR_TAB_FORWARD);  // the widget's first control
  place_resize_border();
}

int AppWindow::scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

Result<void> AppWindow::set_shadow(bool) { return ok(); }

Result<void> AppWindow::start_dragging() {
  return run_on_main([this]() -> Result<void> {
    if (!last_press_) return fail("no mouse button is pressed");
    gtk_window_begin_move_drag(window_, last_press_->button, last_press_->x_root, last_press_->y_root,
                               last_press_->time);
    return ok();
  });
}

Result<void> AppWindow::toggle_maximize() {
  return run_on_main([this]() -> Result<void> {
    if (gtk_window_is_maximized(window_)) gtk_window_unmaximize(window_);
    else gtk_window_maximize(window_);
    return ok();
  });
}

Result<bool> AppWindow::is_maximized() {
  return run_on_main([this]() -> Result<bool> { return static_cast<bool>(gtk_window_is_maximized(window_)); });
}

Result<void> AppWindow::close() {
  return run_on_main([this]() -> Result<void> {
    gtk_window_close(window_);  // a close request: the window-event handler decides
    return ok();
  });
}

Result<void> AppWindow::set_always_on_top(bool on_top) {
  return run_on_main([this, on_top]() -> Result<void> {
    gtk_window_set_keep_above(window_, on_top);
    return ok();
  });
}

Result<void> AppWindow::set_position(PhysicalPosition p) {
  return run_on_main([this, p]() -> Result<void> {
    int s = scale();
    gtk_window_move(window_, p.x / s, p.y / s);
    // A hidden window comes back where it was last asked to be, not where it
    // was hidden.
    if (!gtk_widget_get_visible(GTK_WIDGET(window_))) hidden_at_ = std::make_pair(p.x / s, p.y / s);
    return ok();
  });
}

Result<void> AppWindow::set_size(PhysicalSize size) {
  return run_on_main([this, size]() -> Result<void> {
    int s = scale();
    gtk_window_resize(window_, std::max<int>(1, size.width / s), std::max<int>(1, size.height / s));
    return ok();
  });
}

// The frame's rectangle in logical pixels: from the window system while shown,
// from GTK's own record while hidden.
GdkRectangle AppWindow::frame_rect() const {
  GdkRectangle r{0, 0, 0, 0};
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gw != nullptr && gtk_widget_get_visible(GTK_WIDGET(window_))) {
    gdk_window_get_frame_extents(gw, &r);
    return r;
  }
  gtk_window_get_position(window_, &r.x, &r.y);
  gtk_window_get_size(window_, &r.width, &r.height);
  return r;
}

Result<PhysicalPosition> AppWindow::outer_position() {
  return run_on_main([this]() -> Result<PhysicalPosition> {
    int s = scale();
    GdkRectangle r = frame_rect();
    return PhysicalPosition{r.x * s, r.y * s};
  });
}

Result<PhysicalSize> AppWindow::outer_size() {
  return run_on_main([this]() -> Result<PhysicalSize> {
    int s = scale();
    GdkRectangle r = frame_rect();
    return PhysicalSize{static_cast<uint32_t>(r.width * s), static_cast<uint32_t>(r.height * s)};
  });
}

Result<PhysicalSize> AppWindow::inner_size() {
  return run_on_main([this]() -> Result<PhysicalSize> {
    int s = scale();
    int w = 0, h = 0;
    gtk_window_get_size(window_, &w, &h);
    return PhysicalSize{static_cast<uint32_t>(w * s), static_cast<uint32_t>(h * s)};
  });
}

Result<PhysicalSize> AppWindow::min_size() {
  const int s = scale_seen_.load();
  return PhysicalSize{static_cast<uint32_t>(std::max(0, min_width_) * s),
                      static_cast<uint32_t>(std::max(0, min_height_) * s)};
}

void AppWindow::on_scale_changed(GObject*, GParamSpec*, gpointer self) {
  auto* w = static_cast<AppWindow*>(self);
  w->scale_seen_ = w->scale();
}

Result<void> AppWindow::show() {
  return run_on_main([this]() -> Result<void> {
    if (gtk_widget_get_visible(GTK_WIDGET(window_))) return ok();
    // The window manager would place a re-mapped window anew: put it back where it was.
    if (hidden_at_) gtk_window_move(window_, hidden_at_->first, hidden_at_->second);
    // Shown without the focus: mapped with a user time of 0, so the window
    // manager leaves the keyboard where it is. Who wants the focus asks for
    // it (set_focus), as the show/hide hotkey and the tray do.
    const bool focus_on_map = gtk_window_get_focus_on_map(window_);
    gtk_window_set_focus_on_map(window_, FALSE);
    gtk_widget_show(GTK_WIDGET(window_));
    gtk_window_set_focus_on_map(window_, focus_on_map);
    return ok();
  });
}

Result<void> AppWindow::hide() {
  return run_on_main([this]() -> Result<void> {
    if (!gtk_widget_get_visible(GTK_WIDGET(window_))) return ok();
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    hidden_at_ = std::make_pair(x, y);
    gtk_widget_hide(GTK_WIDGET(window_));
    return ok();
  });
}

Result<void> AppWindow::minimize() {
  return run_on_main([this]() -> Result<void> {
    gtk_window_iconify(window_);
    return ok();
  });
}

Result<void> AppWindow::unminimize() {
  return run_on_main([this]() -> Result<void> {
    gtk_window_deiconify(window_);
    return ok();
  });
}

Result<void> AppWindow::set_focus() {
  return run_on_main([this]() -> Result<void> {
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gw == nullptr || !gtk_widget_get_visible(GTK_WIDGET(window_))) return fail("the window is not shown");
    guint32 time = gdk_x11_get_server_time(gw);
    gtk_window_present_with_time(window_, time);
    return platform::activate_window(GDK_WINDOW_XID(gw), time);
  });
}

Result<void> AppWindow::raise() {
  return run_on_main([this]() -> Result<void> {
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gw == nullptr || !gtk_widget_get_visible(GTK_WIDGET(window_))) return fail("the window is not shown");
    gdk_window_raise(gw);
    return ok();
  });
}

Result<bool> AppWindow::is_visible() {
  return run_on_main([this]() -> Result<bool> { return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_))); });
}

Result<bool> AppWindow::is_minimized() {
  return run_on_main([this]() -> Result<bool> {
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gw == nullptr) return false;
    return (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  });
}

Result<std::optional<dispatch::Monitor>> AppWindow::current_monitor() {
  return run_on_main([this]() -> Result<std::optional<dispatch::Monitor>> {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
    GdkMonitor* m = gw != nullptr ? gdk_display_get_monitor_at_window(display, gw) : gdk_display_get_primary_monitor(display);
    if (m == nullptr && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    if (m == nullptr) return std::optional<dispatch::Monitor>();
    GdkRectangle r;
    gdk_monitor_get_geometry(m, &r);
    int s = gdk_monitor_get_scale_factor(m);
    dispatch::Monitor out;
    if (const char* model = gdk_monitor_get_model(m)) out.name = model;
    out.position = PhysicalPosition{r.x * s, r.y * s};
    out.size = PhysicalSize{static_cast<uint32_t>(r.width * s), static_cast<uint32_t>(r.height * s)};
    out.scale_factor = s;
    return std::optional<dispatch::Monitor>(out);
  });
}

Result<double> AppWindow::scale_factor() {
  return run_on_main([this]() -> Result<double> { return static_cast<double>(scale()); });
}

}  // namespace pellorin::desktop
