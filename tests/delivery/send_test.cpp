#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "delivery/text_util.h"
#include "delivery/window_paste.h"
#include "delivery_fixture.h"
#include "platform/fake/fake_focused_fields.h"
#include "test_files.h"

namespace pellorin::delivery {
namespace {

using Lines = std::vector<std::string>;
using testing::FakeDesk;
using testing::kOnePixelPng;
using testing::TempDir;

TEST(Split, TextLinesAndFileLines) {
  struct Row {
    std::string text;
    std::string expected_text;
    std::vector<std::string> expected_paths;
  } rows[] = {
      {"", "", {}},
      {"\n \n\t\n", "", {}},
      {"hello", "hello", {}},
      {"a\r\nb\r\n", "a\nb", {}},
      {"a\nb\n", "a\nb", {}},
      {"  a  \n   \n b ", "  a  \n b ", {}},
      {"x\r", "x\r", {}},
      {"  file:///tmp/a.png  \nhi", "hi", {"/tmp/a.png"}},
      {"file://  /tmp/a.png", "", {"  /tmp/a.png"}},
      {"file://", "file://", {}},
      {"FILE:///tmp/a", "FILE:///tmp/a", {}},
      {"\xC2\xA0" "file:///p%20q\xE3\x80\x80", "", {"/p%20q"}},
      {"t\nfile:///a\nu\nfile:///b", "t\nu", {"/a", "/b"}},
  };
  for (const auto& r : rows) {
    auto s = split_text_and_file_uris(r.text);
    EXPECT_EQ(s.text, r.expected_text) << r.text;
    EXPECT_EQ(s.paths, r.expected_paths) << r.text;
  }
}

// The table that the page's attachment rule is tested against too.
json::Value shared_attachment_cases() {
  std::ifstream in(PELLORIN_SOURCE_DIR "/tests/shared/attachment_lines.json");
  std::stringstream text;
  text << in.rdbuf();
  auto value = json::parse(text.str());
  EXPECT_TRUE(value.ok()) << value.error();
  return value.ok() ? *value : json::Value();
}

std::string utf8_of(const json::Value& hex) {
  std::string out;
  append_utf8(out, char32_t(std::stoul(hex.as_string(), nullptr, 16)));
  return out;
}

TEST(Split, SharedWhiteSpaceAndFileLineTable) {
  const json::Value cases = shared_attachment_cases();
  ASSERT_TRUE(cases.is_object());
  for (const auto& hex : cases.find("white_space")->as_array()) {
    const std::string ws = utf8_of(hex);
    EXPECT_TRUE(is_unicode_white_space(char32_t(std::stoul(hex.as_string(), nullptr, 16)))) << hex.as_string();
    auto s = split_text_and_file_uris(ws + "file:///tmp/a.txt" + ws);
    EXPECT_EQ(s.paths, std::vector<std::string>{"/tmp/a.txt"}) << hex.as_string();
    EXPECT_EQ(s.text, "") << hex.as_string();
  }
  for (const auto& hex : cases.find("not_white_space")->as_array()) {
    const std::string line = utf8_of(hex) + "file:///tmp/a.txt";
    auto s = split_text_and_file_uris(line);
    EXPECT_TRUE(s.paths.empty()) << hex.as_string();
    EXPECT_EQ(s.text, line) << hex.as_string();
  }
  for (const auto& row : cases.find("lines")->as_array()) {
    const std::string& line = row.find("line")->as_string();
    const json::Value* path = row.find("path");
    auto s = split_text_and_file_uris(line);
    if (path->is_null()) {
      EXPECT_TRUE(s.paths.empty()) << line;
      EXPECT_EQ(s.text, line) << line;
    } else {
      EXPECT_EQ(s.paths, std::vector<std::string>{path->as_string()}) << line;
    }
  }
}

TEST(Split, PictureTest) {
  struct Row {
    const char* path;
    bool picture;
  } rows[] = {{"/a/b.jpg", true},   {"/a/b.JPEG", true}, {"b.PNG", true},       {"x.bmp", true},
              {"x.gif", false},     {"x.webp", false},   {"x.svg", false},      {"x.jpeg.txt", false},
              {"/a/.png", false},   {"/a.png/b", false}, {"..", false},         {"", false}};
  for (const auto& r : rows) EXPECT_EQ(is_image_extension(r.path), r.picture) << r.path;
  EXPECT_EQ(debug_path_list({"a", "b\"c\\"}), R"(["a", "b\"c\\"])");
}

struct SendDesk : FakeDesk {
  SendDesk() {
    windows->put(5, {.title = "Chat", .pid = 7, .file_name = "telegram-desktop"});
    windows->set_foreground(99);
    log.clear();
  }
};

const Lines kTextSent = {"clipboard text hello", "activate 5", "pause 50", "keys ctrl+v", "pause 100", "keys enter"};

TEST(Send, TextAloneAnswersRightAfterEnter) {
  SendDesk desk;
  EXPECT_EQ(*desk.call("send_text_to_window", {{"hwnd", 5}, {"text", "hello\n"}}), "null");
  EXPECT_EQ(desk.log.lines(), kTextSent);
}

// Where the chat tells nothing of its field, its fetch does not tell whether
// a picture or file stayed in it: each is pasted and no Enter follows (a field
// that dropped it would send the draft alone); the answer says so.
TEST(Send, AttachmentsFollowTheTextWithPausesBetween) {
  SendDesk desk;
  TempDir dir;
  const std::string picture = dir.write("shot.PNG", kOnePixelPng);
  const std::string doc = dir.write("notes.txt", "n");
  EXPECT_EQ(desk.call("send_text_to_window",
                      {{"hwnd", 5}, {"text", "hello\n  file://" + picture + "  \nfile://" + doc}})
                .error(),
            kAttachmentPastedUnsent);
  const Lines keys = {"activate 5", "pause 50", "keys ctrl+v"};
  Lines expected = kTextSent;
  const Lines items = {"clipboard image 67 bytes", "clipboard files " + doc};
  for (const std::string& item : items) {
    expected.push_back("wait 500");
    expected.push_back(item);
    expected.insert(expected.end(), keys.begin(), keys.end());
  }
  expected.push_back("wait 500");
  EXPECT_EQ(desk.log.lines(), expected);
}

TEST(Send, PasteSendsNoEnter) {
  SendDesk desk;
  EXPECT_EQ(*desk.call("paste_text_to_window", {{"hwnd", 5}, {"text", "hello"}}), "null");
  EXPECT_EQ(desk.log.lines(), (Lines{"clipboard text hello", "activate 5", "pause 50", "keys ctrl+v"}));
}

// A paste that the target's own process does not fetch is not in its field:
// no Enter (it would send whatever the field held), no next item.
TEST(Send, APasteTheTargetDoesNotTakeEndsTheDeliveryBeforeEnter) {
  using Fetcher = platform::FakeClipboard::Fetcher;
  struct Case {
    const char* name;
    Fetcher fetcher;
    std::int64_t fetcher_pid;
    std::string expected;
    std::string wait_line;
  };
  const Case cases[] = {
      {"never fetched", Fetcher::Nobody, 0, std::string(kPasteNotTaken), "no fetch by 7 in 2000 ms"},
      {"fetched by another process only", Fetcher::Process, 8, std::string(kPasteNotTaken),
       "no fetch by 7 in 2000 ms"},
      {"clipboard taken by another program first", Fetcher::Lost, 0, std::string(kPasteLost), "clipboard lost"},
      {"asked only for another kind of content", Fetcher::Refuser, 0, std::string(kPasteRefused),
       "no fetch by 7 in 2000 ms"},
  };
  TempDir dir;
  const std::string doc = dir.write("notes.txt", "n");
  for (const auto& c : cases) {
    for (const char* command : {"send_text_to_window", "paste_text_to_window"}) {
      SendDesk desk;
      desk.clipboard->set_fetcher(c.fetcher, c.fetcher_pid);
      auto a = desk.call(command, {{"hwnd", 5}, {"text", "hello\nfile://" + doc}});
      ASSERT_FALSE(a.ok()) << c.name << " " << command;
      EXPECT_EQ(a.error(), c.expected) << c.name << " " << command;
      EXPECT_EQ(desk.log.lines(), (Lines{"clipboard text hello", "activate 5", "pause 50", "keys ctrl+v", c.wait_line}))
          << c.name << " " << command;
    }
  }
  // The target's own process, when it is the one that fetches.
  SendDesk desk;
  desk.clipboard->set_fetcher(Fetcher::Process, 7);
  EXPECT_EQ(*desk.call("send_text_to_window", {{"hwnd", 5}, {"text", "hello"}}), "null");
  EXPECT_EQ(desk.log.lines(), kTextSent);
}

TEST(Send, NothingToDeliverTouchesNothing) {
  SendDesk desk;
  EXPECT_EQ(*desk.call("send_text_to_window", {{"hwnd", 5}, {"text", " \n\r\n"}}), "null");
  EXPECT_TRUE(desk.log.lines().empty());
}

TEST(Send, FailuresEndTheDeliveryWithTheirText) {
  struct Case {
    const char* name;
    std::function<void(SendDesk&)> script;
    uint64_t hwnd;
    std::string expected;
    Lines log;
  };
  const Case cases[] = {
      {"closed target", [](SendDesk&) {}, 6, "Failed to set foreground window", {"clipboard text hello"}},
      {"handle 0", [](SendDesk&) {}, 0, "Failed to set foreground window", {"clipboard text hello"}},
      {"not an IM window", [](SendDesk& d) { d.windows->put(6, {.file_name = "xterm"}); }, 6,
       "Failed to set foreground window", {"clipboard text hello"}},
      {"activation refused", [](SendDesk& d) { d.windows->put(5, {.file_name = "qq", .accepts_activation = false}); },
       5, "Failed to set foreground window", {"clipboard text hello", "activate 5"}},
      {"key of the chord still held", [](SendDesk& d) { d.keyboard->hold_key(true); }, 5, std::string(kPasteKeyHeld),
       {"clipboard text hello", "activate 5", "pause 50"}},
      {"keys refused", [](SendDesk& d) { d.keyboard->fail_batches(true); }, 5, "Failed to send paste input",
       {"clipboard text hello", "activate 5", "pause 50", "keys failed ctrl+v"}},
      // Past the paste the phrase is in the field: the answer says so.
      {"key pressed again after the paste",
       [](SendDesk& d) { d.keyboard->on_batch([&d](auto) { d.keyboard->hold_key(true); }); }, 5,
       std::string(kEnterKeyHeld), {"clipboard text hello", "activate 5", "pause 50", "keys ctrl+v", "pause 100"}},
      {"Enter refused", [](SendDesk& d) { d.keyboard->on_batch([&d](auto) { d.keyboard->fail_batches(true); }); }, 5,
       std::string(kEnterFailed),
       {"clipboard text hello", "activate 5", "pause 50", "keys ctrl+v", "pause 100", "keys failed enter"}},
      {"focus moved to a terminal after the paste",
       [](SendDesk& d) {
         d.windows->put(8, {.file_name = "xterm"});
         d.keyboard->on_batch([&d](auto) { d.windows->set_foreground(8); });
       },
       5, std::string(kEnterWindowLeft),
       {"clipboard text hello", "activate 5", "pause 50", "keys ctrl+v", "pause 100"}},
      {"window id reused by another program after the paste",
       [](SendDesk& d) { d.keyboard->on_batch([&d](auto) { d.windows->put(5, {.file_name = "bash"}); }); }, 5,
       std::string(kEnterWindowLeft), {"clipboard text hello", "activate 5", "pause 50", "keys ctrl+v", "pause 100"}},
      {"clipboard refused", [](SendDesk& d) { d.clipboard->fail_writes("held"); }, 5,
       "Failed to set clipboard text: held", {}},
  };
  for (const auto& c : cases) {
    SendDesk desk;
    c.script(desk);
    auto a = desk.call("send_text_to_window", {{"hwnd", c.hwnd}, {"text", "hello"}});
    ASSERT_FALSE(a.ok()) << c.name;
    EXPECT_EQ(a.error(), c.expected) << c.name;
    EXPECT_EQ(desk.log.lines(), c.log) << c.name;
  }
}

// The page tells the user why a send failed from these answers: each is in
// the table the page is tested against, as it stands.
TEST(Send, FailureAnswersAreThoseOfThePagesTable) {
  const std::map<std::string, std::string_view> answers = {
      {"kForegroundFailed", kForegroundFailed}, {"kPasteKeyHeld", kPasteKeyHeld},
      {"kPasteFailed", kPasteFailed},           {"kPasteNotTaken", kPasteNotTaken},
      {"kPasteLost", kPasteLost},               {"kNotTextField", kNotTextField},
      {"kPasteRefused", kPasteRefused},
      {"kFocusUnknown", kFocusUnknown},
      {"kFieldMissing", kFieldMissing},         {"kAttachmentNotTaken", kAttachmentNotTaken},
      {"kEnterKeyHeld", kEnterKeyHeld},         {"kEnterWindowLeft", kEnterWindowLeft},
      {"kEnterFailed", kEnterFailed},
      {"kFieldUnread", kFieldUnread},           {"kAttachmentPastedUnsent", kAttachmentPastedUnsent},
  };
  std::ifstream in(PELLORIN_SOURCE_DIR "/tests/shared/send_failures.json");
  std::stringstream text;
  text << in.rdbuf();
  auto table = json::parse(text.str());
  ASSERT_TRUE(table.ok()) << table.error();
  std::set<std::string> named;
  for (const auto& row : table->find("cases")->as_array()) {
    const auto* name = row.find("name");
    if (!name) continue;
    named.insert(name->as_string());
    ASSERT_TRUE(answers.count(name->as_string())) << name->as_string();
    EXPECT_EQ(row.find("answer")->as_string(), answers.at(name->as_string())) << name->as_string();
  }
  for (const auto& [name, answer] : answers) EXPECT_TRUE(named.count(name)) << name << " is missing from the table";
}

// Where the chat tells over the accessibility bus what has its focus, the
// paste goes only into a text field of its, and Enter follows only once the
// field shows the paste (for a picture or file: once the field changed or a
// send dialog took the focus).
TEST(Send, WhereTheChatTellsItsFocusEnterFollowsOnlyAPasteInItsField) {
  using platform::FocusedField;
  const FocusedField field{true, "", "entry"};
  struct Case {
    const char* name;
    std::optional<FocusedField> focus;
    std::string text;
    // What the chat does on Ctrl+V.
    std::function<void(platform::FakeFocusedFields&)> on_paste;
    std::optional<std::string_view> answer;  // none: sent
    bool pasted;
  };
  TempDir dir;
  const std::string picture = "file://" + dir.write("shot.png", kOnePixelPng);
  const auto types = [](std::string text) { return [text](platform::FakeFocusedFields& f) { f.type(7, text); }; };
  const auto focus_to = [](FocusedField now) { return [now](platform::FakeFocusedFields& f) { f.set(7, now); }; };
  const auto nothing = [](platform::FakeFocusedFields&) {};
  const Case cases[] = {
      {"the field shows the phrase", field, "hello", types("hello"), std::nullopt, true},
      {"after the draft it held", FocusedField{true, "Dear ", "entry"}, "hello", types("hello"), std::nullopt, true},
      {"a one-line field drops the line break", field, "hello\nthere", types("hellothere"), std::nullopt, true},
      {"Firefox follows an emoji with U+FEFF", field, "hi \xF0\x9F\x98\x80", types("hi \xF0\x9F\x98\x80\xEF\xBB\xBF"),
       std::nullopt, true},
      {"the field writes :) its own way", field, "fine :) thanks", types("fine \xF0\x9F\x99\x82 thanks"), std::nullopt,
       true},
      {"the chat tells nothing", std::nullopt, "hello", nothing, std::nullopt, true},
      {"focus on the page or in the address bar", FocusedField{false, "", "document"}, "hello", types("hello"),
       kNotTextField, false},
      {"fetched, but the field shows nothing", field, "hello", nothing, kFieldMissing, true},
      {"the field held the phrase already and did not change", FocusedField{true, "hello", "entry"}, "hello", nothing,
       kFieldMissing, true},
      {"a click elsewhere took the focus during the send", field, "hello", focus_to({false, "", "page"}),
       kFieldMissing, true},
      {"a picture that a one-line field drops", field, picture, nothing, kAttachmentNotTaken, true},
      {"a picture that opens the chat's send dialog", field, picture, focus_to({true, "", "caption"}), std::nullopt,
       true},
      {"a picture shown in a rich field", field, picture, types("\xEF\xBF\xBC"), std::nullopt, true},
  };
  for (const auto& c : cases) {
    SendDesk desk;
    auto fields = std::make_shared<platform::FakeFocusedFields>();
    desk.services->fields = fields;
    fields->set(7, c.focus);
    desk.keyboard->on_batch([&](std::span<const platform::KeyStroke> strokes) {
      if (platform::describe_batch(strokes) == "ctrl+v") c.on_paste(*fields);
    });
    auto a = desk.call("send_text_to_window", {{"hwnd", 5}, {"text", c.text}});
    const auto lines = desk.log.lines();
    const bool entered = std::count(lines.begin(), lines.end(), "keys enter") == 1;
    const bool pasted = std::count(lines.begin(), lines.end(), "keys ctrl+v") == 1;
    if (c.answer) {
      EXPECT_EQ(a.error(), *c.answer) << c.name;
    } else {
      EXPECT_TRUE(a.ok()) << c.name << ": " << a.error();
    }
    EXPECT_EQ(entered, !c.answer) << c.name;
    EXPECT_EQ(pasted, c.pasted) << c.name;
  }
}

// The field is read as soon as the fetch is done, then again after growing
// pauses while the chat writes what it took, and no more.
TEST(Send, TheFieldIsReadAtOnceThenAFewTimesWithGrowingPauses) {
  struct Case {
    const char* name;
    int shown_at_read;  // the read that first shows the phrase; 0: none does
    std::optional<std::string_view> answer;
    Lines pauses;
  };
  const Case cases[] = {
      {"shown at the first read", 1, std::nullopt, {"pause 50", "pause 100"}},
      {"shown at the third read", 3, std::nullopt, {"pause 50", "pause 20", "pause 40", "pause 100"}},
      {"never shown", 0, kFieldMissing, {"pause 50", "pause 20", "pause 40", "pause 80", "pause 160", "pause 320", "pause 640"}},
  };
  for (const auto& c : cases) {
    SendDesk desk;
    auto fields = std::make_shared<platform::FakeFocusedFields>();
    desk.services->fields = fields;
    fields->set(7, platform::FocusedField{true, "", "entry"});
    int reads_after_paste = 0;
    auto block = desk.services->block;
    desk.services->block = [&, block](std::chrono::milliseconds d) {
      block(d);
      // Each pause between reads brings the chat closer to showing the phrase.
      if (d != kPauseBeforePaste && d != kPauseBeforeEnter && ++reads_after_paste + 1 == c.shown_at_read)
        fields->type(7, "hello");
    };
    if (c.shown_at_read == 1)
      desk.keyboard->on_batch([&](std::span<const platform::KeyStroke> strokes) {
        if (platform::describe_batch(strokes) == "ctrl+v") fields->type(7, "hello");
      });
    auto a = desk.call("send_text_to_window", {{"hwnd", 5}, {"text", "hello"}});
    if (c.answer) EXPECT_EQ(a.error(), *c.answer) << c.name;
    else EXPECT_TRUE(a.ok()) << c.name << ": " << a.error();
    Lines pauses;
    for (const auto& line : desk.log.lines())
      if (line.starts_with("pause ")) pauses.push_back(line);
    EXPECT_EQ(pauses, c.pauses) << c.name;
  }
}

// A chat that tells nothing (no bus, not on it) is left to its fetch; one on
// the bus whose look or reads run out is refused, never let through unchecked.
TEST(Send, ALookThatRanOutIsRefusedWhereNoBusLeavesItToTheFetch) {
  using Kind = platform::FocusLook::Kind;
  struct Case {
    const char* name;
    std::optional<Kind> bus;    // every look answers this
    std::optional<Kind> reads;  // every read of the field answers this
    std::optional<std::string_view> answer;
    bool pasted;
  };
  const Case cases[] = {
      {"no accessibility bus answers", Kind::NoBus, std::nullopt, std::nullopt, true},
      {"the chat is not on the bus", Kind::NotOnBus, std::nullopt, std::nullopt, true},
      {"the chat's look ran out", Kind::RanOut, std::nullopt, kFocusUnknown, false},
      {"the bus went away after the look", std::nullopt, Kind::NoBus, std::nullopt, true},
      {"every read of the field ran out", std::nullopt, Kind::RanOut, kFieldUnread, true},
  };
  for (const auto& c : cases) {
    SendDesk desk;
    auto fields = std::make_shared<platform::FakeFocusedFields>();
    desk.services->fields = fields;
    fields->set(7, platform::FocusedField{true, "", "entry"});
    fields->set_bus(c.bus);
    fields->set_reads(c.reads);
    desk.keyboard->on_batch([&](std::span<const platform::KeyStroke> strokes) {
      if (platform::describe_batch(strokes) == "ctrl+v") fields->type(7, "hello");
    });
    auto a = desk.call("send_text_to_window", {{"hwnd", 5}, {"text", "hello"}});
    const auto lines = desk.log.lines();
    if (c.answer) {
      EXPECT_EQ(a.error(), *c.answer) << c.name;
    } else {
      EXPECT_TRUE(a.ok()) << c.name << ": " << a.error();
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "keys enter") == 1, !c.answer) << c.name;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "keys ctrl+v") == 1, c.pasted) << c.name;
  }
}

// The phrase's hotkey may still be down when its send begins, or a key go down
// again between the paste and Enter: each wait lasts as long as a person holds
// a chord (5 s), and the send goes on as soon as the keys are up.
TEST(Send, AChordHeldLongIsWaitedFor) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    milliseconds before_paste, before_enter;
    std::string answer;  // "null" or the failure
    Lines log;
  };
  const Case cases[] = {
      {"held 2 s before the paste", milliseconds(2000), milliseconds(0), "null",
       {"clipboard text hello", "activate 5", "pause 50", "keys up after 2000 ms", "keys ctrl+v", "pause 100",
        "keys enter"}},
      {"held 5 s before the paste", milliseconds(5000), milliseconds(0), "null",
       {"clipboard text hello", "activate 5", "pause 50", "keys up after 5000 ms", "keys ctrl+v", "pause 100",
        "keys enter"}},
      {"held 2 s before Enter", milliseconds(0), milliseconds(2000), "null",
       {"clipboard text hello", "activate 5", "pause 50", "keys ctrl+v", "pause 100", "keys up after 2000 ms",
        "keys enter"}},
      {"held past 5 s before the paste", milliseconds(5001), milliseconds(0), std::string(kPasteKeyHeld),
       {"clipboard text hello", "activate 5", "pause 50"}},
      {"held past 5 s before Enter", milliseconds(0), milliseconds(5001), std::string(kEnterKeyHeld),
       {"clipboard text hello", "activate 5", "pause 50", "keys ctrl+v", "pause 100"}},
  };
  for (const auto& c : cases) {
    SendDesk desk;
    desk.keyboard->hold_key_for(c.before_paste);
    desk.keyboard->on_batch([&desk, &c](auto) { desk.keyboard->hold_key_for(c.before_enter); });
    auto a = desk.call("send_text_to_window", {{"hwnd", 5}, {"text", "hello"}});
    EXPECT_EQ(a.ok() ? *a : a.error(), c.answer) << c.name;
    EXPECT_EQ(desk.log.lines(), c.log) << c.name;
  }
}

TEST(Send, EnterMayGoToTheTargetsOwnDialog) {
  SendDesk desk;
  desk.windows->put(6, {.title = "Send file", .owner = 5, .pid = 7, .file_name = "telegram-desktop"});
  desk.keyboard->on_batch([&](auto) { desk.windows->set_foreground(6); });
  EXPECT_EQ(*desk.call("send_text_to_window", {{"hwnd", 5}, {"text", "hello"}}), "null");
  EXPECT_EQ(desk.log.lines(), kTextSent);

  // A dialog of another process that names the target as its owner does not count.
  SendDesk other;
  other.windows->put(6, {.title = "Send file", .owner = 5, .pid = 8, .file_name = "telegram-desktop"});
  other.keyboard->on_batch([&](auto) { other.windows->set_foreground(6); });
  EXPECT_EQ(other.call("send_text_to_window", {{"hwnd", 5}, {"text", "hello"}}).error(), kEnterWindowLeft);
}

TEST(Send, MissingAttachmentStopsTheRest) {
  SendDesk desk;
  TempDir dir;
  const std::string first = dir.write("a.txt", "a");
  const std::string second = (dir.path() / "b.jpeg").string();
  const std::string third = dir.write("c.txt", "c");
  auto a = desk.call("send_text_to_window",
                     {{"hwnd", 5}, {"text", "hi\nfile://" + first + "\nfile://" + second + "\nfile://" + third}});
  EXPECT_EQ(a.error(), "Image file does not exist: " + second);
  const auto lines = desk.log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "keys enter"), 1);  // the text's; the file waits pasted
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "keys ctrl+v"), 2);
  EXPECT_EQ(lines.back(), "wait 500");
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "clipboard files " + third), lines.end());
}

TEST(DeliveryLockOrder, SectionsRunInTheOrderAsked) {
  dispatch::TaskRuntime runtime(4);
  auto lock = DeliveryLock::create();
  std::mutex m;
  std::vector<int> order;
  std::promise<void> all_done;
  auto record = [&](int n) {
    std::lock_guard g(m);
    order.push_back(n);
    if (order.size() == 4) all_done.set_value();
  };
  auto first = lock->acquire();
  for (int n = 1; n <= 3; ++n) lock->enqueue(runtime, [&, n](DeliveryLock::HoldPtr) { record(n); });
  std::thread blocking([&] {
    auto h = lock->acquire();
    record(4);
  });
  while (lock->waiting() < 4) std::this_thread::yield();
  first.reset();
  all_done.get_future().wait();
  blocking.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(DeliveryLockOrder, CopyWaitsForTheWholeDelivery) {
  SendDesk desk;
  TempDir dir;
  const std::string doc = dir.write("notes.txt", "n");
  // While the delivery waits between its items, a copy is asked for; it must
  // land only after the delivery's last keystroke.
  std::promise<void> copy_asked;
  std::shared_future<void> asked = copy_asked.get_future().share();
  bool first = true;
  desk.services->wait = [&](dispatch::TaskRuntime& rt, std::chrono::milliseconds d, std::function<void()> then) {
    desk.log.add("wait " + std::to_string(d.count()));
    if (first) {
      first = false;
      desk.dispatcher.invoke("copy_to_clipboard", dispatch::CallArgs("copy_to_clipboard", json::Object{{"text", "later"}}),
                             [](dispatch::Answer) {});
      while (desk.services->lock->waiting() < 1) std::this_thread::yield();
    }
    rt.spawn(std::move(then));
  };
  EXPECT_EQ(desk.call("send_text_to_window", {{"hwnd", 5}, {"text", "hello\nfile://" + doc}}).error(),
            kAttachmentPastedUnsent);
  Lines lines;
  for (int i = 0; i < 1000; ++i) {
    lines = desk.log.lines();
    if (lines.back() == "clipboard text later") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(lines.back(), "clipboard text later");
  EXPECT_EQ(lines[lines.size() - 2], "wait 500");
  EXPECT_EQ(lines[lines.size() - 3], "keys ctrl+v");  // the file's paste, which waits for the user's Enter
}

}  // namespace
}  // namespace pellorin::delivery
