#include <gtest/gtest.h>

#include "get_selected_text/get_selected_text.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_selection.h"

namespace pellorin::get_selected_text {
namespace {

using platform::ClipboardSnapshot;
using platform::Selection;

constexpr platform::WindowId kEditor = 3;
constexpr int64_t kPid = 77;

// A desktop whose application copies `copies` on Ctrl+C (nothing when none).
struct Sources : ::testing::Test {
  platform::FakeLog log;
  std::shared_ptr<platform::FakeAccessibleText> accessible = std::make_shared<platform::FakeAccessibleText>();
  std::shared_ptr<platform::FakeSelectionOwners> owners = std::make_shared<platform::FakeSelectionOwners>();
  std::shared_ptr<platform::FakeWindowClasses> classes = std::make_shared<platform::FakeWindowClasses>();
  std::shared_ptr<platform::FakeKeyboard> keyboard = std::make_shared<platform::FakeKeyboard>(log);
  std::shared_ptr<platform::FakeClipboard> clipboard = std::make_shared<platform::FakeClipboard>(log);
  std::shared_ptr<platform::FakeClipboardStore> store = std::make_shared<platform::FakeClipboardStore>();
  std::optional<std::string> copies;
  std::vector<std::string> pauses;
  SelectionSources s;
  SelectionPlace place{kEditor, kPid, 0};

  void SetUp() override {
    classes->set(kEditor, {"gedit", "Gedit"});
    keyboard->on_batch([this](std::span<const platform::KeyStroke> strokes) {
      if (!copies || strokes.empty() || strokes[0].key != platform::SimulatedKey::C || !strokes[0].press) return;
      (void)clipboard->set_text(*copies);
      store->set_content({{{"UTF8_STRING", *copies}}});
      owners->change(Selection::Clipboard);
    });
    s.accessible = accessible;
    s.owners = owners;
    s.classes = classes;
    s.keyboard = keyboard;
    s.clipboard = clipboard;
    s.store = store;
    s.pause = [this](std::chrono::milliseconds d) { pauses.push_back(std::to_string(d.count())); };
    place.press_time = owners->now();
  }
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    for (auto& l : log.lines())
      if (l.starts_with("keys")) out.push_back(l);
    return out;
  }
};

TEST_F(Sources, AccessibilityFirstTrimmed) {
  accessible->set(kPid, " \n\xE3\x80\x80word\t ");
  copies = "copied";
  EXPECT_EQ(get_selected_text(s, place), "word");
  EXPECT_TRUE(keys().empty());
}

TEST_F(Sources, FreshPrimaryNext) {
  accessible->set(kPid, "  ");  // white space only counts as nothing
  owners->set_primary_text(" primary\n");
  owners->change(Selection::Primary);
  copies = "copied";
  EXPECT_EQ(get_selected_text(s, place), " primary\n");
  EXPECT_TRUE(keys().empty());
}

TEST_F(Sources, PrimaryOlderThanThePressIsNeverTaken) {
  owners->set_primary_text("an old password");
  owners->change(Selection::Primary);
  place.press_time = owners->now() + 1;
  EXPECT_EQ(get_selected_text(s, place), "");  // nothing copied either
  copies = "copied";
  EXPECT_EQ(get_selected_text(s, place), "copied");
}

TEST_F(Sources, NoCopyKeysIntoTerminals) {
  copies = "rm -rf";
  for (auto c : std::vector<platform::WindowClass>{
           {"xterm", "XTerm"}, {"gnome-terminal-server", "Gnome-terminal"}, {"emacs", "Emacs"}, {"kitty", "kitty"}}) {
    classes->set(kEditor, c);
    EXPECT_EQ(get_selected_text(s, place), "") << c.instance;
  }
  EXPECT_TRUE(keys().empty());
  EXPECT_FALSE(receives_no_copy_keys({"gedit", "Gedit"}));
  EXPECT_FALSE(receives_no_copy_keys({"chromium", "Chromium"}));
  // A window whose class cannot be read gets no keys either.
  EXPECT_EQ(get_selected_text(s, {99, kPid, place.press_time}), "");
  EXPECT_TRUE(keys().empty());
}

TEST_F(Sources, CopyRestoresEveryFormByteForByte) {
  const ClipboardSnapshot before{{{"UTF8_STRING", "mine"}, {"image/png", std::string("\x89PNG\0\1", 6)},
                                  {"application/x-private", std::string(3, '\0')}}};
  store->set_content(before);
  struct Row {
    std::optional<std::string> copies;
    std::string answer;
  };
  for (const Row& row : std::vector<Row>{{"copied text", "copied text"},
                                         {" spaced\n", " spaced\n"},
                                         {"   \n", ""},
                                         {"\xC2\xA0\xE3\x80\x80", ""},
                                         {"mine", "mine"},
                                         {std::nullopt, ""}}) {
    copies = row.copies;
    EXPECT_EQ(selected_text_by_clipboard(s).value(), row.answer);
    EXPECT_EQ(store->content(), before);
  }
  // Nothing copied: the clipboard was never written.
  EXPECT_EQ(store->restores(), 5);
  const auto sent = keys();
  ASSERT_EQ(sent.size(), 6u * 4u);
  // Let go of Ctrl and C, Ctrl down, a click of C, Ctrl up.
  EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 4),
            (std::vector<std::string>{"keys ", "keys ctrl", "keys c", "keys "}));
  EXPECT_EQ(std::vector<std::string>(pauses.begin(), pauses.begin() + 2), (std::vector<std::string>{"50", "50"}));
}

TEST_F(Sources, EmptyClipboardComesBackEmpty) {
  copies = "copied";
  EXPECT_EQ(selected_text_by_clipboard(s).value(), "copied");
  EXPECT_EQ(store->content(), ClipboardSnapshot{});
}

TEST_F(Sources, FailedRestoreFailsTheCopy) {
  store->set_content({{{"UTF8_STRING", "mine"}}});
  store->fail_restore(true);
  copies = "copied";
  EXPECT_FALSE(selected_text_by_clipboard(s).ok());
  EXPECT_EQ(get_selected_text(s, place), "");
}

TEST_F(Sources, SnapshotLimits) {
  // Over the byte limit: only the text is kept.
  store->set_content({{{"UTF8_STRING", "mine"}, {"image/png", std::string(100, 'p')}}});
  (void)clipboard->set_text("mine");
  s.snapshot_bytes = 50;
  EXPECT_EQ(save_clipboard(s), (ClipboardSnapshot{{{"UTF8_STRING", "mine"}}}));
  // Over the byte limit without text: the picture alone.
  store->set_content({{{"image/png", std::string(100, 'p')}, {"image/bmp", std::string(100, 'b')}}});
  clipboard = std::make_shared<platform::FakeClipboard>(log);
  s.clipboard = clipboard;
  EXPECT_EQ(save_clipboard(s), (ClipboardSnapshot{{{"image/png", std::string(100, 'p')}}}));
  // Past the time limit: the same; a refused form is left out.
  s.snapshot_bytes = 1 << 20;
  auto now = std::chrono::steady_clock::time_point();
  s.clock = [&now] { return now; };
  store->on_read([&now](const std::string& target) {
    if (target == "image/bmp") now += std::chrono::milliseconds(600);
  });
  EXPECT_EQ(save_clipboard(s), (ClipboardSnapshot{{{"image/png", std::string(100, 'p')}}}));
  store->on_read(nullptr);
  store->refuse("image/bmp");
  EXPECT_EQ(save_clipboard(s), (ClipboardSnapshot{{{"image/png", std::string(100, 'p')}}}));
}

TEST_F(Sources, CopiesTakeTurnsUnderTheDeliveryLock) {
  auto hold = s.lock->acquire();
  copies = "copied";
  std::atomic<bool> done{false};
  std::thread t([&] {
    (void)selected_text_by_clipboard(s);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done);
  EXPECT_TRUE(keys().empty());
  hold.reset();
  t.join();
  EXPECT_EQ(keys().size(), 4u);
}

}  // namespace
}  // namespace pellorin::get_selected_text
