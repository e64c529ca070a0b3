#include "dispatch/command_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "dispatch/fake_app_handle.h"

namespace pellorin::dispatch {
namespace {

using namespace std::chrono_literals;
constexpr auto kLimit = 10s;  // a broken dispatcher fails instead of hanging

// Collects answers as they arrive, in arrival order.
class Answers {
 public:
  Reply reply_for(std::string label) {
    return [this, label](Answer a) {
      std::lock_guard lock(mutex_);
      got_.push_back({label, a.ok() ? a.value() : "error: " + a.error()});
      arrived_.notify_all();
    };
  }
  // Waits for `n` answers (at most kLimit) and gives what has come.
  std::vector<std::pair<std::string, std::string>> wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, kLimit, [&] { return got_.size() >= n; });
    return got_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::pair<std::string, std::string>> got_;
};

class DispatcherTest : public ::testing::Test {
 protected:
  FakeAppHandle app;
  TaskRuntime runtime{1};
  CommandTable table;
  Dispatcher dispatcher{table, app, runtime};
};

TEST(CommandNames, FiftyEightDistinctNamesSelectionAndTrackingOnTheMainThread) {
  std::set<std::string_view> names;
  std::vector<std::string_view> main_thread;
  std::vector<std::string_view> in_order;
  for (const auto& c : kCommandNames) {
    names.insert(c.name);
    if (c.runs_on == RunsOn::Main) main_thread.push_back(c.name);
    if (c.runs_on == RunsOn::InOrder) in_order.push_back(c.name);
  }
  // An import's batch writes, stored in the order the page sends them.
  EXPECT_EQ(in_order, (std::vector<std::string_view>{"create_phrases", "create_groups", "create_categories"}));
  EXPECT_EQ(names.size(), 58u);
  EXPECT_EQ(main_thread, (std::vector<std::string_view>{"get_window_rect", "is_window_active",
                                                         "set_current_window_position", "selection_start",
                                                         "selection_stop"}));
}

TEST(CommandTable, RefusesANameOutsideTheTable) {
  CommandTable table;
  EXPECT_DEATH(table.add("get_everything", sync_body([](CallContext&) -> Answer { return std::string("null"); })),
               "get_everything is not a command");
}

TEST_F(DispatcherTest, OnlyTheExactNameMatches) {
  table.add("get_all_groups", sync_body([](CallContext&) -> Answer { return std::string("[]"); }));
  EXPECT_EQ(dispatcher.invoke_blocking("get_all_groups", json::Object{}).value(), "[]");
  // A name of the table whose body this build does not have is not found either.
  for (std::string name : {"Get_All_Groups", "get_all_groups ", " get_all_groups", "get_all", "", "nothing",
                           "get_all_phrases"}) {
    auto a = dispatcher.invoke_blocking(name, json::Object{});
    ASSERT_FALSE(a.ok()) << name;
    EXPECT_EQ(a.error(), "Command " + name + " not found");
  }
  bool answered = false;
  EXPECT_FALSE(dispatcher.invoke_dispatch("Get_All_Groups", CallArgs("Get_All_Groups", json::Object{}),
                                          [&](Answer) { answered = true; }));
  EXPECT_FALSE(answered);  // an unmatched name is the caller's to answer
}

TEST_F(DispatcherTest, AnswersPassThroughUnchanged) {
  table.add("delete_phrase", sync_body([](CallContext&) -> Answer { return std::string("null"); }));
  table.add("create_phrase", sync_body([](CallContext& ctx) -> Answer {
              PELLORIN_TRY(auto text, ctx.args.text("text"));
              return fail("Failed to create phrase: " + text);
            }));
  EXPECT_EQ(dispatcher.invoke_blocking("delete_phrase", json::Object{}).value(), "null");
  auto a = dispatcher.invoke_blocking("create_phrase", json::Object{{"text", json::Value("x")}});
  EXPECT_EQ(a.error(), "Failed to create phrase: x");
  auto missing = dispatcher.invoke_blocking("create_phrase", json::Object{});
  EXPECT_EQ(missing.error(),
            "invalid args `text` for command `create_phrase`: command create_phrase missing required key text");
}

TEST_F(DispatcherTest, MainThreadCommandsAnswerBeforeDispatchReturns) {
  std::thread::id ran_on;
  table.add("selection_start", sync_body([&](CallContext&) -> Answer {
              ran_on = std::this_thread::get_id();
              return std::string("true");
            }));
  std::optional<Answer> answer;
  EXPECT_TRUE(dispatcher.invoke_dispatch("selection_start", CallArgs("selection_start", json::Object{}),
                                         [&](Answer a) { answer = std::move(a); }));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->value(), "true");
  EXPECT_EQ(ran_on, std::this_thread::get_id());

  table.add("get_all_groups", sync_body([&](CallContext&) -> Answer {
              ran_on = std::this_thread::get_id();
              return std::string("[]");
            }));
  EXPECT_EQ(dispatcher.invoke_blocking("get_all_groups", json::Object{}).value(), "[]");
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

// A slow call (a sync waiting on the network, here on a gate) and a quick one:
// the answers come in the order the calls finish, even with one core worker.
TEST_F(DispatcherTest, SlowCallDoesNotHoldUpAQuickOne) {
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  table.add("sync_data", sync_body([open](CallContext&) -> Answer {
              open.wait();
              return std::string("\"synced\"");
            }));
  table.add("get_all_categories", sync_body([](CallContext&) -> Answer { return std::string("[]"); }));
  Answers answers;
  dispatcher.invoke("sync_data", CallArgs("sync_data", json::Object{}), answers.reply_for("sync_data"));
  dispatcher.invoke("sync_data", CallArgs("sync_data", json::Object{}), answers.reply_for("sync_data"));
  dispatcher.invoke("get_all_categories", CallArgs("get_all_categories", json::Object{}),
                    answers.reply_for("get_all_categories"));
  auto first = answers.wait_for(1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].first, "get_all_categories");
  gate.set_value();
  auto all = answers.wait_for(3);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1], (std::pair<std::string, std::string>{"sync_data", "\"synced\""}));
  EXPECT_EQ(all[2], (std::pair<std::string, std::string>{"sync_data", "\"synced\""}));
}

// An import's batches are stored in the order they came, even when the first
// one is slow and workers are free for the second: each batch's rows go after
// the rows of the one before.
TEST_F(DispatcherTest, BatchWritesRunInTheOrderTheyCame) {
  std::promise<void> started;
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  table.add("create_phrases", sync_body([&started, open](CallContext& ctx) -> Answer {
              const std::string batch = ctx.args.object().find("batch")->as_string();
              if (batch == "first") {
                started.set_value();
                open.wait_for(kLimit);
              }
              return "\"" + batch + "\"";
            }));
  Answers answers;
  auto send = [&](std::string batch) {
    dispatcher.invoke("create_phrases", CallArgs("create_phrases", json::Object{{"batch", batch}}),
                      answers.reply_for(batch));
  };
  send("first");
  ASSERT_EQ(started.get_future().wait_for(kLimit), std::future_status::ready);
  send("second");
  send("third");
  // Time for the later batches to overtake the first, were they run apart;
  // the outcome does not depend on it.
  std::this_thread::sleep_for(50ms);
  gate.set_value();
  auto all = answers.wait_for(3);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].first, "first");
  EXPECT_EQ(all[1].first, "second");
  EXPECT_EQ(all[2].first, "third");
}

// A body that pauses posts its continuation on the runtime instead of sleeping;
// pausing calls hold no worker.
TEST_F(DispatcherTest, PausingCallsHoldNoWorker) {
  table.add("attach_to_window", [](CallContext ctx, Reply reply) {
    ctx.runtime->spawn_after(1h, [reply] { reply(std::string("null")); });
  });
  table.add("get_window_rect", sync_body([](CallContext&) -> Answer { return std::string("{}"); }));
  Answers answers;
  for (int i = 0; i < 20; ++i) {
    dispatcher.invoke("attach_to_window", CallArgs("attach_to_window", json::Object{}), answers.reply_for("attach"));
  }
  dispatcher.invoke("get_window_rect", CallArgs("get_window_rect", json::Object{}), answers.reply_for("rect"));
  auto got = answers.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, "rect");
  runtime.shutdown();  // the paused calls are dropped: each still answers once
  auto all = answers.wait_for(21);
  ASSERT_EQ(all.size(), 21u);
  EXPECT_EQ(all[1].second, "error: Command attach_to_window ended without an answer");
}

// Whatever the body does, the caller hears exactly one answer.
TEST_F(DispatcherTest, EveryCallIsAnsweredExactlyOnce) {
  struct Row {
    const char* name;
    Body body;
    std::string expected;
  };
  std::vector<Row> rows = {
      {"get_recent_gifs",
       [](CallContext, Reply reply) {
         reply(std::string("[1]"));
         reply(std::string("[2]"));
       },
       "[1]"},
      {"clear_recent_gifs", [](CallContext, Reply) {}, "error: Command clear_recent_gifs ended without an answer"},
      {"export_data", [](CallContext, Reply) { throw std::runtime_error("bad"); }, "error: Command export_data failed: bad"},
      {"import_data",
       [](CallContext, Reply reply) {
         reply(fail("first"));
         throw std::runtime_error("late");
       },
       "error: first"},
      {"selection_stop", [](CallContext, Reply) {}, "error: Command selection_stop ended without an answer"},
  };
  for (auto& row : rows) table.add(row.name, row.body);
  Answers answers;
  for (auto& row : rows) dispatcher.invoke(row.name, CallArgs(row.name, json::Object{}), answers.reply_for(row.name));
  auto got = answers.wait_for(rows.size());
  std::this_thread::sleep_for(50ms);  // room for a wrong second answer to show up
  got = answers.wait_for(rows.size());
  ASSERT_EQ(got.size(), rows.size());
  for (auto& row : rows) {
    auto it = std::find_if(got.begin(), got.end(), [&](auto& g) { return g.first == row.name; });
    ASSERT_NE(it, got.end()) << row.name;
    EXPECT_EQ(it->second, row.expected) << row.name;
  }
}

struct Database {};

TEST_F(DispatcherTest, ManagedStateByType) {
  table.add("get_all_phrases", sync_body([](CallContext& ctx) -> Answer {
              PELLORIN_TRY(auto db, ctx.state<Database>("db"));
              return std::string("[]");
            }));
  auto missing = dispatcher.invoke_blocking("get_all_phrases", json::Object{});
  EXPECT_EQ(missing.error(),
            "state not managed for field `db` on command `get_all_phrases`. You must call `.manage()` before using "
            "this command");
  EXPECT_TRUE(app.state().manage(std::make_shared<Database>()));
  EXPECT_FALSE(app.state().manage(std::make_shared<Database>()));
  EXPECT_EQ(dispatcher.invoke_blocking("get_all_phrases", json::Object{}).value(), "[]");
}

}  // namespace
}  // namespace pellorin::dispatch
