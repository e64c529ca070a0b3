// Positions: reordering phrases and groups, pinning a phrase to the top.

#include "library_fixture.h"

namespace pellorin::library::testing {
namespace {

using OrderingCommands = LibraryTest;

constexpr const char* kRowNotFound = "no rows returned by a query that expected to return at least one row";

TEST_F(OrderingCommands, ReorderWritesEveryPairWithOneTime) {
  add_group("g1");
  add_group("g2");
  add_phrase("a", "g1", 0);
  add_phrase("b", "g1", 1);
  add_phrase("c", "g1", 5, /*is_deleted=*/1);
  EXPECT_EQ(ok("reorder_phrases", R"({"phrase_orders":[["a",2],["b",0],["c",-7],["none",1],["a",3]]})"), "null");
  const std::string t = stored_time(1);
  EXPECT_EQ(dump("SELECT id, sort_order, is_dirty, updated_at FROM phrases ORDER BY id"),
            "a|3|1|" + t + "\nb|0|1|" + t + "\nc|-7|1|" + t + "\n");

  EXPECT_EQ(ok("reorder_groups", R"({"group_orders":[["g2",-1],["g1",-1],["other",4]]})"), "null");
  EXPECT_EQ(dump("SELECT id, sort_order, is_dirty, updated_at FROM phrase_groups ORDER BY id"),
            "g1|-1|1|" + stored_time(2) + "\ng2|-1|1|" + stored_time(2) + "\n");

  const auto before = dump_library();
  EXPECT_EQ(ok("reorder_phrases", R"({"phrase_orders":[]})"), "null");
  EXPECT_EQ(ok("reorder_groups", R"({"user_id":"alice","group_orders":[["g1",9]]})"), "null");
  EXPECT_EQ(dump_library(), before);
}

TEST_F(OrderingCommands, BadOrderListsAreRefusedBeforeAnyChange) {
  add_group("g1");
  add_phrase("a", "g1", 0);
  const auto before = dump_library();
  struct Case {
    const char* args;
    const char* reason;
  };
  const Case cases[] = {
      {R"({})", "command reorder_phrases missing required key phrase_orders"},
      {R"({"phrase_orders":null})", "invalid type: null, expected a sequence"},
      {R"({"phrase_orders":[["a",1,2]]})", "invalid length 3, expected fewer elements in array"},
      {R"({"phrase_orders":[["a"]]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"phrase_orders":[["a",1.5]]})", "invalid type: floating point `1.5`, expected i32"},
      {R"({"phrase_orders":[["a",2147483648]]})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"phrase_orders":[[1,1]]})", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(err("reorder_phrases", c.args),
              std::string("invalid args `phrase_orders` for command `reorder_phrases`: ") + c.reason)
        << c.args;
  }
  EXPECT_EQ(dump_library(), before);
}

TEST_F(OrderingCommands, AFailingPairUndoesTheWholeCall) {
  add_group("g1");
  add_group("g2");
  add_phrase("a", "g1", 0);
  add_phrase("b", "g1", 1);
  sql("CREATE TRIGGER refuse_b BEFORE UPDATE ON phrases WHEN OLD.id = 'b' BEGIN SELECT RAISE(ABORT, 'no'); END");
  sql("CREATE TRIGGER refuse_g2 BEFORE UPDATE ON phrase_groups WHEN OLD.id = 'g2' "
      "BEGIN SELECT RAISE(ABORT, 'no'); END");
  const auto before = dump_library();
  EXPECT_EQ(err("reorder_phrases", R"({"phrase_orders":[["a",5],["b",6]]})"),
            "error returned from database: (code: 1811) no");
  EXPECT_EQ(err("reorder_groups", R"({"group_orders":[["g1",5],["g2",6]]})"),
            "error returned from database: (code: 1811) no");
  EXPECT_EQ(dump_library(), before);
}

TEST_F(OrderingCommands, PinGoesOneBelowTheLowestLiveOrder) {
  add_group("g1");
  add_group("g2");
  add_phrase("p3", "g1", 3);
  add_phrase("p5", "g1", 5);
  add_phrase("p7", "g1", 7);
  add_phrase("gone", "g1", -10, /*is_deleted=*/1);
  add_phrase("z1", "g2", 0);
  add_phrase("z2", "g2", 0);
  struct Step {
    const char* phrase;
    const char* orders;  // the group's live orders afterwards
  };
  const Step steps[] = {
      {"p7", "p7|2\np3|3\np5|5\n"},
      {"p3", "p3|1\np7|2\np5|5\n"},
      {"p3", "p3|0\np7|2\np5|5\n"},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(ok("pin_phrase_to_top", std::string(R"({"phrase_id":")") + s.phrase + "\"}"), "null");
    EXPECT_EQ(dump("SELECT id, sort_order FROM phrases WHERE group_id = 'g1' AND is_deleted = 0 "
                   "ORDER BY sort_order"),
              s.orders)
        << s.phrase;
  }
  EXPECT_EQ(ok("pin_phrase_to_top", R"({"phrase_id":"z2"})"), "null");
  EXPECT_EQ(dump("SELECT id, sort_order, is_dirty, updated_at FROM phrases WHERE group_id = 'g2' ORDER BY id"),
            "z1|0|0|2024-01-01T00:00:00+00:00\nz2|-1|1|" + stored_time(4) + "\n");

  add_group("ga", "alice");
  add_phrase("theirs", "ga", 0, 0, "alice");
  const auto before = dump_library();
  for (const char* id : {"gone", "theirs", "none"})
    EXPECT_EQ(err("pin_phrase_to_top", std::string(R"({"phrase_id":")") + id + "\"}"), kRowNotFound) << id;
  EXPECT_EQ(dump_library(), before);
}

// At the bottom of the 32-bit range there is no position below: the pin is
// refused instead of wrapping around to the largest order.
TEST_F(OrderingCommands, PinAtTheSmallestOrderChangesNothing) {
  add_group("g1");
  add_phrase("low", "g1", -2147483647 - 1);
  add_phrase("p", "g1", 4);
  const auto before = dump_library();
  EXPECT_EQ(err("pin_phrase_to_top", R"({"phrase_id":"p"})"),
            "error occurred while decoding column \"MIN(sort_order)\": "
            "out of range integral type conversion attempted");
  EXPECT_EQ(err("pin_phrase_to_top", R"({"phrase_id":"low"})"),
            "error occurred while decoding column \"MIN(sort_order)\": "
            "out of range integral type conversion attempted");
  EXPECT_EQ(dump_library(), before);

  sql("UPDATE phrases SET sort_order = -2147483647 WHERE id = 'low'");
  EXPECT_EQ(ok("pin_phrase_to_top", R"({"phrase_id":"p"})"), "null");
  EXPECT_EQ(dump("SELECT sort_order FROM phrases WHERE id = 'p'"), "-2147483648\n");
}

}  // namespace
}  // namespace pellorin::library::testing
