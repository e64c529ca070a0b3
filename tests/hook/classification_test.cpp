#include <gtest/gtest.h>

#include "hook/press_list.h"
#include "hook/selection_events.h"

namespace pellorin::hook {
namespace {

struct Row {
  const char* name;
  std::vector<MouseDownEvent> before;
  int32_t x, y;
  uint32_t now;
  std::optional<Action> action;  // none: nothing happens
  bool may_select;
  std::vector<MouseDownEvent> after;
};

TEST(Classification, Table) {
  constexpr uint32_t D = 500;
  const std::vector<Row> rows = {
      {"empty list", {}, 10, 10, 5000, std::nullopt, false, {}},
      {"click in place", {{4900, 10, 10}}, 10, 10, 5000, Action::Click, false, {{5000, 10, 10}}},
      {"press exactly D old is long", {{4500, 10, 10}}, 10, 10, 5000, Action::LongClick, false, {{5000, 10, 10}}},
      {"long press without moving", {{1000, 10, 10}}, 12, 12, 5000, Action::LongClick, false, {{5000, 12, 12}}},
      {"long drag empties the list", {{1000, 10, 10}}, 300, 10, 5000, Action::LongClick, true, {}},
      {"drag of 9 px is none", {{4900, 10, 10}}, 19, 19, 5000, Action::Click, false, {{5000, 19, 19}}},
      {"drag of 10 px on one axis", {{4900, 10, 10}}, 20, 10, 5000, Action::Click, true, {{4900, 10, 10}}},
      {"drag up and left", {{4900, 10, 10}}, 10, -5, 5000, Action::Click, true, {{4900, 10, 10}}},
      {"double click within 2 px", {{4700, 10, 10}, {4900, 12, 12}}, 12, 12, 5000, Action::DoubleClick, true,
       {{4700, 10, 10}, {4900, 12, 12}}},
      {"second click 3 px away", {{4700, 10, 10}, {4900, 13, 10}}, 13, 10, 5000, Action::Click, false,
       {{5000, 13, 10}}},
      {"first release too old for a double", {{4400, 10, 10}, {4900, 10, 10}}, 10, 10, 5000, Action::Click,
       false, {{5000, 10, 10}}},
      {"third quick click is a double again", {{4600, 10, 10}, {4800, 10, 10}, {4900, 10, 10}}, 10, 10, 5000,
       Action::DoubleClick, true, {{4600, 10, 10}, {4800, 10, 10}, {4900, 10, 10}}},
      {"stamp later than the release counts as very old", {{6000, 10, 10}}, 10, 10, 5000, Action::LongClick,
       false, {{5000, 10, 10}}},
      {"server clock wrapped", {{0xFFFFFF00u, 10, 10}}, 10, 10, 0x10, Action::Click, false, {{0x10, 10, 10}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PressList list;
    for (auto e : row.before) list.record(e);
    auto c = list.classify_release(row.x, row.y, row.now, D);
    ASSERT_EQ(c.has_value(), row.action.has_value());
    if (c) {
      EXPECT_EQ(c->action, *row.action);
      EXPECT_EQ(c->may_select, row.may_select);
      EXPECT_EQ(c->last_press, row.before.back());
    }
    EXPECT_EQ(list.entries(), row.after);
  }
}

TEST(Classification, KeepsTheLastThreePresses) {
  PressList list;
  for (uint32_t i = 0; i < 10; ++i) list.record({i, int32_t(i), 0});
  EXPECT_EQ(list.entries(), (std::vector<MouseDownEvent>{{7, 7, 0}, {8, 8, 0}, {9, 9, 0}}));
}

TEST(SelectionEvents, PayloadsListTheirKeysInByteOrder) {
  const ReleasePoint r{Action::DoubleClick, -20, 7};
  EXPECT_EQ(distance_insufficient_payload({Action::Click, 1, 2}, 3, 4),
            R"({"action":"click","last_x":3,"last_y":4,"type":"distance_insufficient","x":1,"y":2})");
  EXPECT_EQ(ctrl_not_pressed_payload(r), R"({"action":"double-click","type":"ctrl_not_pressed","x":-20,"y":7})");
  EXPECT_EQ(process_info_error_payload({Action::LongClick, 0, 0}),
            R"({"action":"long-click","type":"process_info_error","x":0,"y":0})");
  EXPECT_EQ(process_info_payload(r, {"Chat \xff", 42, "/usr/bin/chat", "chat"}, false),
            R"({"action":"double-click","app_name":"chat","path":"/usr/bin/chat","pid":42,"title":"Chat )"
            "\xEF\xBF\xBD"
            R"(","type":"process_info","x":-20,"y":7})");
  EXPECT_NE(process_info_payload(r, {}, true).find(R"("type":"process_info_self")"), std::string::npos);
  EXPECT_EQ(text_payload(r, "ab"), R"({"action":"double-click","text":"ab","type":"text_short","x":-20,"y":7})");
  EXPECT_EQ(text_payload(r, "\xE5\xAD\x97"),
            "{\"action\":\"double-click\",\"text\":\"\xE5\xAD\x97\",\"type\":\"text\",\"x\":-20,\"y\":7}");
  EXPECT_EQ(selected_text_payload(-20, 7, "abc"), R"({"text":"abc","x":-20,"y":7})");
}

TEST(SelectionEvents, LengthCountsBytes) {
  for (auto [text, long_text] : std::vector<std::pair<std::string, bool>>{
           {"", false}, {"ab", false}, {"\xC3\xA9", false}, {"abc", true}, {"\xE5\xAD\x97", true}})
    EXPECT_EQ(is_long_text(text), long_text) << text;
}

}  // namespace
}  // namespace pellorin::hook
