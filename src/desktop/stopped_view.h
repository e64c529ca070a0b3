#pragma once
// What the window shows once its web view is given up (its web process ended
// too often within a minute): a native panel in place of the page that says
// the view stopped and offers to restart the program or to quit.

#include <gtk/gtk.h>

#include <functional>

#include "desktop/stopped_view_texts.h"

namespace pellorin::desktop {

// The panel; the buttons call `restart` and `quit` on the main thread.
GtkWidget* stopped_view_panel(const StoppedViewTexts& texts, std::function<void()> restart,
                              std::function<void()> quit);

}  // namespace pellorin::desktop
