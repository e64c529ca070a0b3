#pragma once
// The command table and the dispatcher. The 58 names are fixed here; each
// command module fills in the bodies of its names at start
// (register_*_commands(CommandTable&)). Dispatch matches the whole name exactly,
// runs selection_start and selection_stop, and the three commands that the
// page's docking asks every 50 ms (a handful of window-system calls each, so
// that one costs no more than the round trip through the bridge), on the
// calling (main) thread and every other command as a task, and answers every
// call exactly once through its reply callback.

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/result.h"
#include "dispatch/app_handle.h"
#include "dispatch/call_args.h"
#include "dispatch/task_runtime.h"

namespace pellorin::dispatch {

// A command's answer: the compact JSON text of its value ("null" for a command
// that only acts), or the error text.
using Answer = Result<std::string>;
using Reply = std::function<void(Answer)>;

// Where a command's body runs: on a worker of the task runtime; on a worker
// after every earlier call of the InOrder commands has returned (the batch
// writes of an import, so that each batch's rows follow the one before it
// whatever the page sends meanwhile); or on the main thread.
enum class RunsOn { Task, InOrder, Main };

// What a command body receives. Copyable, so an asynchronous body can keep it.
struct CallContext {
  CallArgs args;
  AppHandle* app = nullptr;
  TaskRuntime* runtime = nullptr;

  // Managed state by type; a missing one fails with the frame's fixed text that
  // names the key and the command.
  template <class T>
  Result<std::shared_ptr<T>> state(std::string_view key) const {
    if (auto v = app->state().try_get<T>()) return v;
    return fail("state not managed for field `" + std::string(key) + "` on command `" +
                args.command() + "`. You must call `.manage()` before using this command");
  }
};

// A body answers through `reply`, exactly once, from any thread; it may post
// delayed continuations on ctx.runtime instead of sleeping.
using Body = std::function<void(CallContext ctx, Reply reply)>;
// Most bodies are synchronous: this adapts one.
Body sync_body(std::function<Answer(CallContext&)> fn);

// The 58 names in table order, and on which thread each runs.
struct CommandName {
  std::string_view name;
  RunsOn runs_on;
};
extern const std::array<CommandName, 58> kCommandNames;

class CommandTable {
 public:
  // Fills in the body of one of the 58 names; any other name is a programming
  // error and aborts.
  void add(std::string_view name, Body body);
  const Body* find(std::string_view name) const;
  std::size_t size() const { return bodies_.size(); }

 private:
  std::unordered_map<std::string, Body> bodies_;
};

class Dispatcher {
 public:
  Dispatcher(const CommandTable& table, AppHandle& app, TaskRuntime& runtime);

  // invoke_dispatch: true when the name is a command of the table whose body
  // this build has (the command answers through `reply`, exactly once: a second
  // answer is dropped, a body that ends without answering, or throws, answers a
  // failure), false otherwise; then `reply` is dropped unused and the caller
  // answers command_not_found_text(name), which invoke() does.
  bool invoke_dispatch(std::string name, CallArgs args, Reply reply);

  // The framework's whole road: not-found answered too.
  void invoke(std::string name, CallArgs args, Reply reply);

  // Blocks until the answer arrives; for tests and the test driver.
  Answer invoke_blocking(std::string name, json::Value args);

 private:
  const CommandTable& table_;
  AppHandle& app_;
  TaskRuntime& runtime_;
  TaskQueue in_order_;
};

// The text of a call to a name outside the table.
std::string command_not_found_text(std::string_view name);

}  // namespace pellorin::dispatch
