#include "dispatch/command_table.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>

namespace pellorin::dispatch {

const std::array<CommandName, 58> kCommandNames = {{
    {"create_phrase", RunsOn::Task},
    {"create_phrases", RunsOn::InOrder},
    {"move_phrase_to_group", RunsOn::Task},
    {"reorder_phrases", RunsOn::Task},
    {"get_all_categories", RunsOn::Task},
    {"update_category", RunsOn::Task},
    {"delete_category", RunsOn::Task},
    {"create_group", RunsOn::Task},
    {"create_groups", RunsOn::InOrder},
    {"get_all_groups", RunsOn::Task},
    {"get_user_by_email", RunsOn::Task},
    {"update_user_last_login", RunsOn::Task},
    {"add_recent_gif", RunsOn::Task},
    {"create_or_update_user", RunsOn::Task},
    {"create_category", RunsOn::Task},
    {"create_categories", RunsOn::InOrder},
    {"update_group", RunsOn::Task},
    {"delete_group", RunsOn::Task},
    {"reorder_groups", RunsOn::Task},
    {"get_all_phrases", RunsOn::Task},
    {"get_phrases_by_group", RunsOn::Task},
    {"update_phrase", RunsOn::Task},
    {"copy_phrase_to_group", RunsOn::Task},
    {"delete_phrase", RunsOn::Task},
    {"delete_phrases_by_group", RunsOn::Task},
    {"pin_phrase_to_top", RunsOn::Task},
    {"search_phrases", RunsOn::Task},
    {"export_data", RunsOn::Task},
    {"import_data", RunsOn::Task},
    {"export_to_file", RunsOn::Task},
    {"import_from_file", RunsOn::Task},
    {"clear_user_data", RunsOn::Task},
    {"get_recent_gifs", RunsOn::Task},
    {"clear_recent_gifs", RunsOn::Task},
    {"get_social_apps", RunsOn::Task},
    {"get_active_im_window", RunsOn::Task},
    {"get_window_rect", RunsOn::Main},
    {"is_window_active", RunsOn::Main},
    {"attach_to_window", RunsOn::Task},
    {"detach_from_window", RunsOn::Task},
    {"set_current_window_position", RunsOn::Main},
    {"set_attach_to_browser", RunsOn::Task},
    {"get_attach_to_browser", RunsOn::Task},
    {"send_text_to_window", RunsOn::Task},
    {"paste_text_to_window", RunsOn::Task},
    {"copy_to_clipboard", RunsOn::Task},
    {"copy_image_base64_to_clipboard", RunsOn::Task},
    {"copy_image_file_to_clipboard", RunsOn::Task},
    {"copy_file_to_clipboard", RunsOn::Task},
    {"download_and_copy_gif", RunsOn::Task},
    {"show_item_in_folder", RunsOn::Task},
    {"get_image_base64", RunsOn::Task},
    {"sync_data", RunsOn::Task},
    {"force_sync_local_changes", RunsOn::Task},
    {"check_dirty_data", RunsOn::Task},
    {"get_last_sync_time", RunsOn::Task},
    {"selection_start", RunsOn::Main},
    {"selection_stop", RunsOn::Main},
}};

namespace {

const CommandName* find_name(std::string_view name) {
  for (const auto& c : kCommandNames) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Makes a body's reply answer exactly once: a second answer is dropped (with a
// diagnostic line naming the command), and a reply dropped unanswered (a body
// that lost it, or threw) answers a failure, so that no call waits for ever.
class ReplyOnce {
 public:
  ReplyOnce(std::string command, Reply reply) : command_(std::move(command)), reply_(std::move(reply)) {}
  ~ReplyOnce() {
    if (!answered_.exchange(true)) reply_(fail("Command " + command_ + " ended without an answer"));
  }
  void answer(Answer a) {
    if (answered_.exchange(true)) {
      std::fprintf(stderr, "Command %s answered more than once; later answer dropped\n", command_.c_str());
      return;
    }
    reply_(std::move(a));
  }
  bool answered() const { return answered_; }
  const std::string& command() const { return command_; }

 private:
  std::string command_;
  Reply reply_;
  std::atomic<bool> answered_{false};
};

void run_body(const Body& body, CallContext ctx, const std::shared_ptr<ReplyOnce>& once) {
  try {
    body(std::move(ctx), [once](Answer a) { once->answer(std::move(a)); });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Command %s threw: %s\n", once->command().c_str(), e.what());
    if (!once->answered()) once->answer(fail("Command " + once->command() + " failed: " + e.what()));
  } catch (...) {
    std::fprintf(stderr, "Command %s threw\n", once->command().c_str());
    if (!once->answered()) once->answer(fail("Command " + once->command() + " failed"));
  }
}

}  // namespace

Body sync_body(std::function<Answer(CallContext&)> fn) {
  return [fn = std::move(fn)](CallContext ctx, Reply reply) { reply(fn(ctx)); };
}

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

void CommandTable::add(std::string_view name, Body body) {
  if (find_name(name) == nullptr) {
    std::fprintf(stderr, "Command table: %.*s is not a command of the program\n", int(name.size()), name.data());
    std::abort();
  }
  if (!bodies_.emplace(std::string(name), std::move(body)).second) {
    std::fprintf(stderr, "Command table: %.*s registered twice\n", int(name.size()), name.data());
    std::abort();
  }
}

const Body* CommandTable::find(std::string_view name) const {
  auto it = bodies_.find(std::string(name));
  return it == bodies_.end() ? nullptr : &it->second;
}

Dispatcher::Dispatcher(const CommandTable& table, AppHandle& app, TaskRuntime& runtime)
    : table_(table), app_(app), runtime_(runtime), in_order_(runtime) {}

// A name of the table whose module is not part of this build (no body filled
// in) is not handled either: it answers "Command {name} not found" like any
// other unknown name.
bool Dispatcher::invoke_dispatch(std::string name, CallArgs args, Reply reply) {
  const CommandName* entry = find_name(name);
  if (entry == nullptr) return false;
  const Body* body = table_.find(name);
  if (body == nullptr) return false;

  auto once = std::make_shared<ReplyOnce>(name, std::move(reply));
  CallContext ctx{std::move(args), &app_, &runtime_};
  if (entry->runs_on == RunsOn::Main) {
    run_body(*body, std::move(ctx), once);
    return true;
  }
  auto run = [body, ctx = std::move(ctx), once = std::move(once)]() mutable { run_body(*body, std::move(ctx), once); };
  if (entry->runs_on == RunsOn::InOrder) in_order_.post(std::move(run));
  else runtime_.spawn(std::move(run));
  return true;
}

void Dispatcher::invoke(std::string name, CallArgs args, Reply reply) {
  // invoke_dispatch only takes the reply when it handles the call.
  auto shared = std::make_shared<Reply>(std::move(reply));
  std::string called = name;
  if (!invoke_dispatch(std::move(name), std::move(args), [shared](Answer a) { (*shared)(std::move(a)); })) {
    (*shared)(fail(command_not_found_text(called)));
  }
}

Answer Dispatcher::invoke_blocking(std::string name, json::Value args) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  CallArgs call(name, std::move(args));
  invoke(std::move(name), std::move(call), [promise](Answer a) { promise->set_value(std::move(a)); });
  return future.get();
}

}  // namespace pellorin::dispatch
