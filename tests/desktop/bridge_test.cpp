#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "desktop/bridge.h"
#include "desktop/origin_policy.h"

using namespace pellorin;
using namespace pellorin::desktop;

namespace {

// A page that records scripts, and a "main thread" that runs posted work when
// the test pumps it.
struct FakePage : PageSink {
  std::string uri = "pellorin://localhost/index.html";
  std::vector<std::string> scripts;
  void evaluate(const std::string& s) override { scripts.push_back(s); }
  std::string current_uri() override { return uri; }
};

struct Fixture : ::testing::Test {
  std::mutex mutex;  // guards posted
  std::deque<std::function<void()>> posted;
  FakePage page;
  Bridge bridge{context::PermissionTable::instance(), "main", [this](std::function<void()> f) {
                  std::lock_guard lock(mutex);
                  posted.push_back(std::move(f));
                }};
  std::vector<std::optional<std::string>> answers;

  void SetUp() override { bridge.set_page(&page); }
  void pump() {
    for (;;) {
      std::function<void()> f;
      {
        std::lock_guard lock(mutex);
        if (posted.empty()) return;
        f = std::move(posted.front());
        posted.pop_front();
      }
      f();
    }
  }
  void call(const std::string& text) {
    bridge.on_message(text, [this](std::optional<std::string> a) { answers.push_back(std::move(a)); });
    pump();
  }
};

using BridgeTest = Fixture;

}  // namespace

TEST(OriginPolicy, OnlyTheProgramsOwnOrigin) {
  const std::pair<const char*, bool> cases[] = {
      {"pellorin://localhost", true},          {"pellorin://localhost/", true},
      {"pellorin://localhost/a/b?x#y", true},  {"PELLORIN://localhost/", true},
      {"pellorin://localhost.evil/", false},   {"pellorin://localhost:80/", false},
      {"pellorin://user@localhost/", false},   {"pellorin://other/", false},
      {"http://localhost/", false},            {"https://pellorin://localhost/", false},
      {"", false},                             {"about:blank", false},
  };
  for (auto [uri, ok] : cases) EXPECT_EQ(is_app_uri(uri), ok) << uri;
}

// The main frame is never sent to an empty page in the program's place.
TEST(OriginPolicy, WhereAFrameMayGo) {
  const std::pair<const char*, bool> cases[] = {
      {"pellorin://localhost/index.html", true}, {"about:srcdoc", true},
      {"about:blank", false},                    {"about:blank#x", false},
      {"ABOUT:BLANK", false},                    {"about:", false},
      {"data:text/html,x", false},               {"javascript:void(0)", false},
      {"https://example.com/", false},           {"", false},
  };
  for (auto [uri, ok] : cases) EXPECT_EQ(navigation_allowed(uri), ok) << uri;
}

TEST(OriginPolicy, LinksTheSystemOpens) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/a", true}, {"HTTP://example.com/", true},  {"mailto:a@b.example", true},
      {"tel:+100", true},              {"pellorin://localhost/x", false}, {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},  {"https://", false},            {"ftp://example.com/", false},
  };
  for (auto [uri, ok] : cases) EXPECT_EQ(opens_outside(uri), ok) << uri;
}

TEST_F(BridgeTest, CommandsGoToTheHandlerAndAreAnsweredOnce) {
  bridge.set_command_handler([](std::string name, dispatch::CallArgs args, dispatch::Reply reply) {
    if (name != "echo") return false;
    // Answered twice from a worker thread: only the first reaches the page.
    std::thread([reply, v = json::to_compact(args.object())] {
      reply(v);
      reply(std::string("\"again\""));
    }).join();
    return true;
  });
  call(R"({"cmd":"echo","args":{"a":1}})");
  call(R"({"cmd":"missing","args":{}})");
  call(R"({"cmd":"plugin:os|hostname"})");
  call("not json");
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0], std::optional<std::string>("o{\"a\":1}"));
  EXPECT_EQ(answers[1], std::optional<std::string>("eCommand missing not found"));
  EXPECT_EQ(answers[2], std::optional<std::string>("eCommand plugin:os|hostname not allowed by ACL"));
  EXPECT_TRUE(answers[3]->starts_with("einvalid call: "));
}

// A call is read strictly: a key named twice in one object would leave it to
// the reader which of two values counts, and a lone surrogate has no text.
TEST_F(BridgeTest, CallsWithDuplicateKeysOrLoneSurrogatesAreRefusedWithTheirReason) {
  std::vector<std::string> reached;
  bridge.set_command_handler([&](std::string, dispatch::CallArgs args, dispatch::Reply reply) {
    reached.push_back(json::to_compact(args.object()));
    reply(std::string("null"));
    return true;
  });
  struct Row {
    const char* call;
    const char* answer;  // the refusal before its position, or null when the call goes through
  } rows[] = {
      {R"({"cmd":"echo","cmd":"clear_all_data","args":{}})", "einvalid call: duplicate key `cmd`"},
      {R"({"cmd":"echo","args":{"text":"a","text":"b"}})", "einvalid call: duplicate key `text`"},
      {R"({"cmd":"echo","args":{"o":[{"k":1,"k":1}]}})", "einvalid call: duplicate key `k`"},
      {R"({"cmd":"echo","args":{"text":"\udc00"}})", "einvalid call: lone trailing surrogate in hex escape"},
      {R"({"cmd":"echo","args":{"text":"\ud800"}})", "einvalid call: lone leading surrogate in hex escape"},
      {R"({"cmd":"echo","args":{"text":"\ud800\n"}})", "einvalid call: lone leading surrogate in hex escape"},
      {R"({"cmd":"echo","args":{"text":"\ud800\u0041"}})", "einvalid call: lone leading surrogate in hex escape"},
      {R"({"cmd":"echo","args":{"text":"\ud83d\ude00","Text":1}})", nullptr},
  };
  for (const auto& r : rows) {
    answers.clear();
    call(r.call);
    ASSERT_EQ(answers.size(), 1u) << r.call;
    ASSERT_TRUE(answers[0].has_value()) << r.call;
    if (r.answer == nullptr) {
      EXPECT_EQ(*answers[0], "onull") << r.call;
    } else {
      EXPECT_EQ(answers[0]->substr(0, answers[0]->find(" at line ")), r.answer) << r.call;
    }
  }
  EXPECT_EQ(reached, std::vector<std::string>{"{\"Text\":1,\"text\":\"\xF0\x9F\x98\x80\"}"});
  // The record readers keep reading repeated keys as they always have.
  auto lenient = json::parse(R"({"a":1,"a":2})");
  ASSERT_TRUE(lenient.ok());
  EXPECT_EQ(json::to_compact(*lenient), R"({"a":2})");
}

// The script engine ends a message's UTF-8 text at a lone surrogate that the
// page did not escape; told by the page's length, the cut text is refused for
// what it held, not for the end of text that the cut made.
TEST_F(BridgeTest, AMessageCutAtAnUnescapedSurrogateIsRefusedForIt) {
  int reached = 0;
  bridge.set_command_handler([&](std::string, dispatch::CallArgs, dispatch::Reply reply) {
    ++reached;
    reply(std::string("null"));
    return true;
  });
  auto send = [&](const std::string& text, size_t units) {
    answers.clear();
    bridge.on_message(text, [this](std::optional<std::string> a) { answers.push_back(std::move(a)); }, units);
    pump();
    return answers.size() == 1 && answers[0] ? *answers[0] : std::string("<no answer>");
  };
  // '{"cmd":"echo","args":{"text":"x\ud800"}}' arrives as far as the x.
  const std::string cut = R"({"cmd":"echo","args":{"text":"x)";
  EXPECT_EQ(send(cut, cut.size() + 4), "e" + std::string(desktop::unescaped_surrogate_text));
  // Whole texts, pairs and characters of two and three bytes among them.
  const std::string whole = "{\"cmd\":\"echo\",\"args\":{\"text\":\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\"}}";
  EXPECT_EQ(send(whole, whole.size() - 1 - 2 - 2), "onull");  // é, 中, 😀
  EXPECT_EQ(reached, 1);
}

TEST_F(BridgeTest, ADroppedReplyResolvesWithUndefined) {
  bridge.set_command_handler([](std::string, dispatch::CallArgs, dispatch::Reply) { return true; });
  call(R"({"cmd":"dropped"})");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], std::nullopt);
}

TEST_F(BridgeTest, ForeignPagesReachNothing) {
  bool reached = false;
  bridge.set_command_handler([&](std::string, dispatch::CallArgs, dispatch::Reply r) {
    reached = true;
    r(std::string("null"));
    return true;
  });
  page.uri = "https://example.org/";
  call(R"({"cmd":"get_all_phrases"})");
  call(R"({"cmd":"plugin:window|hide"})");
  EXPECT_FALSE(reached);
  EXPECT_EQ(answers[0], std::optional<std::string>("eCommand get_all_phrases not allowed by ACL"));
  EXPECT_EQ(answers[1], std::optional<std::string>("eCommand plugin:window|hide not allowed by ACL"));
}

TEST_F(BridgeTest, EventsReachListenersByTargetAndWaitForReadiness) {
  bridge.on_page_started();
  call(R"({"cmd":"plugin:event|listen","args":{"event":"auth-success","target":{"kind":"Any"},"handler":7}})");
  call(R"({"cmd":"plugin:event|listen","args":{"event":"auth-success","target":{"kind":"AnyLabel","label":"other"},"handler":8}})");
  call(R"({"cmd":"plugin:event|listen","args":{"event":"bad name!","handler":9}})");
  EXPECT_EQ(answers[0], std::optional<std::string>("o1"));
  EXPECT_EQ(answers[1], std::optional<std::string>("o2"));
  EXPECT_TRUE(answers[2]->starts_with("eEvent name must include"));

  bridge.emit("auth-success", R"({"token":1})", std::string("main"));
  pump();
  EXPECT_TRUE(page.scripts.empty());  // queued until the bridge is ready
  bridge.on_page_ready();
  ASSERT_EQ(page.scripts.size(), 1u);
  EXPECT_NE(page.scripts[0].find("__event(7,"), std::string::npos);
  EXPECT_NE(page.scripts[0].find(R"("payload":{"token":1})"), std::string::npos);

  bridge.emit("auth-success", "null");  // to everyone
  pump();
  EXPECT_EQ(page.scripts.size(), 3u);

  call(R"({"cmd":"plugin:event|unlisten","args":{"event":"auth-success","eventId":1}})");
  bridge.emit("auth-success", "null");
  pump();
  EXPECT_EQ(page.scripts.size(), 4u);

  bridge.on_page_started();  // a reload drops the old document's listeners
  EXPECT_EQ(bridge.listener_count(), 0u);
}

TEST(Channels, ParsedFromArguments) {
  EXPECT_EQ(parse_channel(json::Value("__CHANNEL__:42")), std::optional<uint64_t>(42));
  EXPECT_EQ(parse_channel(json::Value("__CHANNEL__:")), std::nullopt);
  EXPECT_EQ(parse_channel(json::Value("__CHANNEL__:4x")), std::nullopt);
  EXPECT_EQ(parse_channel(json::Value(42)), std::nullopt);
}

TEST_F(BridgeTest, HeldCallsRunInOrderOnceReleased) {
  std::vector<std::string> seen;
  bridge.set_command_handler([&](std::string name, dispatch::CallArgs, dispatch::Reply reply) {
    seen.push_back(name);
    reply(std::string("null"));
    return true;
  });
  bridge.hold_calls();
  call(R"({"cmd":"first"})");
  call(R"({"cmd":"second"})");
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(answers.empty());
  bridge.release_calls();
  pump();
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(answers.size(), 2u);
}
