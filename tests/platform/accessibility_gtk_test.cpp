// The AT-SPI client beside a real GTK program on a real accessibility bus
// (under Xvfb, scripts/with-display.sh): the focused GtkTextView with a
// picture embedded at a child anchor reads with its text as GTK tells it (the
// anchor left out of it) and the picture counted.

#include <gtest/gtest.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/x11/accessibility_x11.h"

namespace pellorin::platform {
namespace {

using namespace std::chrono_literals;

// A program the test starts, and ends by its id.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    std::vector<gchar*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    EXPECT_TRUE(g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &pid_,
                                         nullptr, &out_, nullptr, &error))
        << (error ? error->message : "");
    g_clear_error(&error);
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      g_spawn_close_pid(pid_);
    }
    if (out_ >= 0) ::close(out_);
  }
  // The next line it writes; empty once it has ended.
  std::string line() {
    std::string out;
    char c = 0;
    while (out_ >= 0 && ::read(out_, &c, 1) == 1 && c != '\n') out += c;
    return out;
  }
  GPid pid() const { return pid_; }

 private:
  GPid pid_ = 0;
  gint out_ = -1;
};

TEST(AccessibilityGtk, AFieldWithAnEmbeddedPictureReadsAsItShows) {
  Child launcher({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"});
  Child target({RICH_FIELD_TARGET_PATH, "Rich field"});
  ASSERT_EQ(target.line(), "ready");
  auto fields = x11::open_focused_fields();
  // The program tells its tree once its bridge has come up on the bus.
  FocusLook look = fields->focused(target.pid(), 500ms);
  for (int i = 0; i < 400 && !(look.told() && look.field.text_field); ++i) {
    std::this_thread::sleep_for(50ms);
    look = fields->focused(target.pid(), 500ms);
  }
  ASSERT_EQ(look.kind, FocusLook::Kind::Told);
  EXPECT_TRUE(look.field.text_field);
  EXPECT_EQ(look.field.text, "hello  world\nsecond");
  EXPECT_EQ(look.field.embedded, 1);
  EXPECT_EQ(look.field.siblings, 1);
  auto again = fields->read(look.field, 500ms);
  ASSERT_EQ(again.kind, FocusLook::Kind::Told);
  EXPECT_EQ(again.field.text, look.field.text);
  EXPECT_EQ(again.field.embedded, 1);
}

}  // namespace
}  // namespace pellorin::platform
