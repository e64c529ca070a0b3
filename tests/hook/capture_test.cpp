#include <gtest/gtest.h>

#include "dispatch/fake_app_handle.h"
#include "hook/capture.h"
#include "hook/register.h"
#include "hook/selection_events.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_selection.h"

namespace pellorin::hook {
namespace {

using platform::MouseButtonEvent;
using Kind = platform::MouseButtonEvent::Kind;

constexpr platform::WindowId kChat = 7;
constexpr int64_t kChatPid = 4242;
constexpr int64_t kOwnPid = 99;

// One capture over a fake desktop: the chat window in front, its text
// selected in the accessibility tree.
struct CaptureFixture : ::testing::Test {
  platform::FakeLog log;
  std::shared_ptr<platform::FakeMouseCapture> mouse = std::make_shared<platform::FakeMouseCapture>();
  std::shared_ptr<platform::FakeWindowSystem> windows = std::make_shared<platform::FakeWindowSystem>(log);
  std::shared_ptr<platform::FakeAccessibleText> accessible = std::make_shared<platform::FakeAccessibleText>();
  dispatch::FakeAppHandle app;
  bool app_set = true;
  std::unique_ptr<SelectionCapture> capture;

  void SetUp() override {
    windows->put(kChat, {.title = "Chat", .pid = kChatPid, .file_name = "chat"});
    windows->set_foreground(kChat);
    accessible->set(kChatPid, "hello");
    CaptureServices s;
    s.mouse = mouse;
    s.windows = windows;
    s.sources.accessible = accessible;
    s.app = [this]() -> dispatch::AppHandle* { return app_set ? &app : nullptr; };
    s.executable_path = [](int64_t pid) -> std::optional<std::string> {
      return "/usr/bin/app" + std::to_string(pid);
    };
    s.own_pid = kOwnPid;
    s.unsupported_session = [] { return std::optional<std::string>(); };
    s.spawn = [](std::function<void()> work) { work(); };  // on the worker, in order
    capture = std::make_unique<SelectionCapture>(std::move(s));
  }

  void press(int32_t x, int32_t y, uint32_t t) { mouse->feed({Kind::LeftPress, x, y, t, true}); }
  void release(int32_t x, int32_t y, uint32_t t, bool ctrl = true) { mouse->feed({Kind::LeftRelease, x, y, t, ctrl}); }
  std::vector<dispatch::EmittedEvent> settle(size_t count) { return app.wait_for_events(count, std::chrono::seconds(5)); }
  std::vector<std::string> types() {
    std::vector<std::string> out;
    for (auto& e : app.events()) {
      auto at = e.payload.find("\"type\":\"");
      out.push_back(e.name == kSelectedTextEvent ? "selected_text"
                                                 : e.payload.substr(at + 8, e.payload.find('"', at + 8) - at - 8));
    }
    return out;
  }
};

TEST_F(CaptureFixture, CtrlDragSendsProcessInfoThenTheText) {
  ASSERT_TRUE(capture->start().ok());
  press(10, 10, 1000);
  release(100, 10, 1100);
  auto events = settle(3);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], (dispatch::EmittedEvent{std::string(kMouseEvent), "setting",
                                               R"({"action":"click","app_name":"chat","path":"/usr/bin/app4242",)"
                                               R"("pid":4242,"title":"Chat","type":"process_info","x":100,"y":10})"}));
  EXPECT_EQ(events[1].payload, R"({"action":"click","text":"hello","type":"text","x":100,"y":10})");
  EXPECT_EQ(events[2], (dispatch::EmittedEvent{std::string(kSelectedTextEvent), "selection-translator",
                                               R"({"text":"hello","x":100,"y":10})"}));
}

TEST_F(CaptureFixture, CtrlDoubleClickCapturesAndAShortTextEmptiesThePresses) {
  accessible->set(kChatPid, "ab");
  ASSERT_TRUE(capture->start().ok());
  press(10, 10, 1000);
  release(10, 10, 1050);
  press(11, 11, 1200);
  release(11, 11, 1250);
  settle(3);
  EXPECT_EQ(types(), (std::vector<std::string>{"distance_insufficient", "process_info", "text_short"}));
  EXPECT_TRUE(capture->presses().entries().empty());
}

TEST_F(CaptureFixture, ConditionsThatEndARelease) {
  struct Case {
    const char* name;
    std::function<void(CaptureFixture&)> arrange;
    bool ctrl;
    std::vector<std::string> types;
  };
  const std::vector<Case> cases = {
      {"ctrl not held", [](CaptureFixture&) {}, false, {"ctrl_not_pressed"}},
      {"main window hidden", [](CaptureFixture& f) { f.app.window().set_visible(false); }, true, {}},
      {"main window minimised", [](CaptureFixture& f) { f.app.window().set_minimized(true); }, true, {}},
      {"no main window", [](CaptureFixture& f) { f.app.set_has_main_window(false); }, true, {}},
      {"a failed visibility question counts as shown",
       [](CaptureFixture& f) { f.app.window().fail_on("is_visible", "gone"); }, true,
       {"process_info", "text", "selected_text"}},
      {"no window in front", [](CaptureFixture& f) { f.windows->set_foreground(std::nullopt); }, true,
       {"process_info_error"}},
      {"owner unreadable",
       [](CaptureFixture& f) {
         f.windows->put(kChat, {.pid = kChatPid, .open_error = std::string("No such process")});
       },
       true, {"process_info_error"}},
      {"own window in front",
       [](CaptureFixture& f) { f.windows->put(kChat, {.title = "Pellorin", .pid = kOwnPid}); }, true,
       {"process_info_self"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    app.clear_events();
    app.window().set_visible(true);
    app.window().set_minimized(false);
    app.window().clear_failures();
    app.set_has_main_window(true);
    SetUp();
    c.arrange(*this);
    ASSERT_TRUE(capture->start().ok());
    press(10, 10, 1000);
    release(100, 10, 1100, c.ctrl);
    // A click far away afterwards: its event says the worker is done.
    press(500, 500, 3000);
    release(500, 500, 3010);
    auto events = settle(c.types.size() + 1);
    auto got = types();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "distance_insufficient");
    got.pop_back();
    EXPECT_EQ(got, c.types);
  }
}

TEST_F(CaptureFixture, WithoutTheApplicationHandleNothingIsSent) {
  app_set = false;
  ASSERT_TRUE(capture->start().ok());
  press(10, 10, 1000);
  release(10, 10, 1050);
  press(10, 10, 1100);
  release(100, 10, 1150);
  capture->stop();
  EXPECT_TRUE(app.events().empty());
}

TEST_F(CaptureFixture, RightOrMiddlePressEmptiesThePresses) {
  ASSERT_TRUE(capture->start().ok());
  press(10, 10, 1000);
  mouse->feed({Kind::OtherPress, 10, 10, 1010, true});
  release(100, 10, 1100);
  press(500, 500, 3000);
  release(500, 500, 3010);
  settle(1);
  EXPECT_EQ(types(), (std::vector<std::string>{"distance_insufficient"}));
}

TEST_F(CaptureFixture, StartAndStop) {
  auto first = capture->start();
  ASSERT_TRUE(first.ok());
  EXPECT_FALSE(*first);
  auto again = capture->start();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "划词功能已开启");
  EXPECT_EQ(mouse->starts(), 1);

  press(10, 10, 1000);
  capture->stop();
  EXPECT_EQ(mouse->running(), 0);
  EXPECT_TRUE(capture->presses().entries().empty());
  EXPECT_FALSE(mouse->feed({Kind::LeftPress, 1, 1, 1, false}));
  capture->stop();  // a second stop does nothing

  ASSERT_TRUE(capture->start().ok());
  EXPECT_EQ(mouse->running(), 1);  // exactly one capture, owned by this start
  capture->stop();

  mouse->fail_start("the X server offers no RECORD");
  auto failed = capture->start();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Failed to start selection capture: the X server offers no RECORD");
  EXPECT_FALSE(capture->running());
  mouse->fail_start(std::nullopt);
  EXPECT_TRUE(capture->start().ok());  // a later start tries again
}

TEST(CaptureSession, WaylandIsRefused) {
  CaptureServices s;
  s.mouse = std::make_shared<platform::FakeMouseCapture>();
  s.unsupported_session = [] { return std::optional<std::string>("Wayland is not supported"); };
  SelectionCapture capture(std::move(s));
  auto r = capture.start();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to start selection capture: Wayland is not supported");
}

TEST(CaptureSession, CommandsAnswerThroughTheTable) {
  auto mouse = std::make_shared<platform::FakeMouseCapture>();
  CaptureServices s;
  s.mouse = mouse;
  s.unsupported_session = [] { return std::optional<std::string>(); };
  auto capture = std::make_shared<SelectionCapture>(std::move(s));
  dispatch::CommandTable table;
  register_selection_commands(table, capture);
  dispatch::FakeAppHandle app;
  dispatch::TaskRuntime runtime(1);
  dispatch::Dispatcher dispatcher(table, app, runtime);
  auto started = dispatcher.invoke_blocking("selection_start", json::Value(json::Object{}));
  ASSERT_TRUE(started.ok());
  EXPECT_EQ(*started, "false");
  auto again = dispatcher.invoke_blocking("selection_start", json::Value(json::Object{}));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "划词功能已开启");
  auto stopped = dispatcher.invoke_blocking("selection_stop", json::Value(json::Object{}));
  ASSERT_TRUE(stopped.ok());
  EXPECT_EQ(*stopped, "null");
  EXPECT_EQ(mouse->running(), 0);
}

}  // namespace
}  // namespace pellorin::hook
