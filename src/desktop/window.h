#pragma once
// The window "main": a GTK window built from its configuration, holding the web
// view, and the dispatch::MainWindow operations in physical pixels. Operations
// called from other threads run on the main thread and hand back their result.

#include <gtk/gtk.h>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

#include "context/app_config.h"
#include "desktop/events.h"
#include "desktop/resize_edges.h"
#include "dispatch/app_handle.h"

namespace pellorin::desktop {

class AppWindow : public dispatch::MainWindow {
 public:
  using EventHandler = std::function<void(AppWindow&, WindowEvent&)>;

  // Main thread. The child is the web view's widget; `set_child_transparent`
  // switches its background between transparent and opaque.
  AppWindow(const context::WindowConfiguration& config, GtkWidget* child, EventHandler on_event,
            std::function<void(bool)> set_child_transparent);
  ~AppWindow() override;

  const std::string& label() const { return label_; }
  GtkWindow* gtk_window() const { return window_; }

  // Puts `widget` in the web view's place: the view leaves the window (its
  // owner keeps it) and the widget fills it. Main thread.
  void replace_child(GtkWidget* widget);

  // The window has no system frame: the page draws its own; no window manager
  // draws a shadow for such a window either, so there is nothing to turn on.
  Result<void> set_shadow(bool enable);

  // The drag region's operations, main thread, from the last button press.
  Result<void> start_dragging();
  Result<void> toggle_maximize();
  Result<void> close();
  Result<void> set_always_on_top(bool on_top);
  Result<bool> is_maximized();

  // dispatch::MainWindow
  Result<void> set_position(dispatch::PhysicalPosition position) override;
  Result<void> set_size(dispatch::PhysicalSize size) override;
  Result<dispatch::PhysicalPosition> outer_position() override;
  Result<dispatch::PhysicalSize> outer_size() override;
  Result<dispatch::PhysicalSize> inner_size() override;
  Result<dispatch::PhysicalSize> min_size() override;
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> minimize() override;
  Result<void> unminimize() override;
  Result<void> set_focus() override;
  Result<void> raise() override;
  Result<bool> is_visible() override;
  Result<bool> is_minimized() override;
  Result<std::optional<dispatch::Monitor>> current_monitor() override;
  Result<double> scale_factor() override;

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  // The resize border: input-only windows over the web view's edges, each
  // with its resize cursor, shown while the window can be resized (resizable,
  // neither maximised nor fullscreen).
  static void on_map(GtkWidget*, gpointer self);
  static void on_size_allocate(GtkWidget*, GdkRectangle*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  // Reports Moved and Resized when the window system has put the window at
  // another place or given it another size, whoever asked for it.
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean on_border_press(GtkWidget*, GdkEventButton* event, gpointer self);
  void place_resize_border();
  static void on_composited_changed(GdkScreen*, gpointer self);
  static void on_scale_changed(GObject*, GParamSpec*, gpointer self);
  void apply_transparency();
  int scale() const;
  GdkRectangle frame_rect() const;

  std::string label_;
  bool transparent_;
  int min_width_, min_height_;  // logical pixels
  // The scale factor as last seen on the main thread, so that min_size()
  // answers from any thread without a trip there (it is asked on every
  // docking tick).
  std::atomic<int> scale_seen_{1};
  GtkWindow* window_ = nullptr;
  GtkWidget* child_ = nullptr;
  EventHandler on_event_;
  std::function<void(bool)> set_child_transparent_;
  std::optional<std::pair<int, int>> hidden_at_;  // logical position when hidden
  std::optional<GdkRectangle> configured_;         // logical place and size last reported
  struct Press {
    int button;
    int x_root, y_root;
    guint32 time;
  };
  std::optional<Press> last_press_;
  struct BorderWindow {
    ResizeEdge edge;
    GdkWindow* window;
  };
  std::vector<BorderWindow> border_;
};

}  // namespace pellorin::desktop
