#include "desktop/plugins/updater_plugin.h"

#include <iostream>

#include "desktop/plugins/answer.h"
#include "desktop/plugins/window_state.h"
#include "records/json_value.h"

namespace pellorin::desktop::plugins {

namespace {

json::Value optional_text(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value();
}

}  // namespace

std::string download_event_json(const updater::DownloadEvent& event) {
  using Kind = updater::DownloadEvent::Kind;
  json::Object o;
  switch (event.kind) {
    case Kind::Started:
      o["event"] = json::Value("Started");
      o["data"] = json::Value(json::Object{
          {"contentLength", event.content_length ? json::Value(*event.content_length) : json::Value()}});
      break;
    case Kind::Progress:
      o["event"] = json::Value("Progress");
      o["data"] = json::Value(json::Object{{"chunkLength", json::Value(event.chunk_length)}});
      break;
    case Kind::Finished:
      o["event"] = json::Value("Finished");
      break;
  }
  return json::to_compact(json::Value(std::move(o)));
}

updater::UpdaterConfig updater_config(const context::AppConfiguration& config) {
  updater::UpdaterConfig c;
  c.current_version = config.version;
  if (auto it = config.plugins.find("updater"); it != config.plugins.end()) {
    if (const json::Value* endpoints = it->second.find("endpoints");
        endpoints != nullptr && endpoints->is_array() && !endpoints->as_array().empty() &&
        endpoints->as_array()[0].is_string())
      c.endpoint = endpoints->as_array()[0].as_string();
    if (const json::Value* key = it->second.find("pubkey"); key != nullptr && key->is_string())
      c.public_key = key->as_string();
  }
  return c;
}

UpdaterCommands::UpdaterCommands(updater::UpdaterConfig config, updater::InstallHooks hooks, Spawn spawn,
                                 ChannelSender send)
    : updater_(std::make_shared<const updater::Updater>(std::move(config))),
      hooks_(std::move(hooks)),
      spawn_(std::move(spawn)),
      send_(std::move(send)) {}

updater::DownloadHandler UpdaterCommands::progress_to(uint64_t channel) const {
  return [send = send_, channel](const updater::DownloadEvent& e) { send(channel, download_event_json(e)); };
}

std::shared_ptr<UpdaterCommands::Offer> UpdaterCommands::offer(const PluginCall& call, dispatch::Answer& failure) {
  auto rid = call.args.window_handle("rid");
  if (!rid.ok()) {
    failure = rid.failure();
    return nullptr;
  }
  std::lock_guard lock(mutex_);
  auto it = offers_.find(*rid);
  if (it == offers_.end()) {
    failure = fail("the update " + std::to_string(*rid) + " is not known; check for updates first");
    return nullptr;
  }
  return it->second;
}

void UpdaterCommands::call(const PluginCall& call, dispatch::Reply reply) {
  const std::string& c = call.command;
  if (c == "check") {
    spawn_([this, reply] {
      auto found = updater_->check();
      if (!found.ok()) return reply(found.failure());
      if (!*found) return reply(answer(ok()));
      auto o = std::make_shared<Offer>();
      o->update = std::move(**found);
      uint64_t rid;
      {
        std::lock_guard lock(mutex_);
        rid = next_rid_++;
        offers_[rid] = o;
      }
      reply(json::to_compact(json::Value(json::Object{
          {"rid", json::Value(rid)},
          {"version", json::Value(o->update.version)},
          {"date", optional_text(o->update.date)},
          {"body", optional_text(o->update.body)},
          {"currentVersion", json::Value(o->update.current_version)},
      })));
    });
    return;
  }
  if (c != "download" && c != "install" && c != "download_and_install")
    return reply(fail(dispatch::command_not_found_text(call.name)));

  dispatch::Answer failure = std::string();
  auto o = offer(call, failure);
  if (!o) return reply(failure);
  std::optional<uint64_t> channel;
  if (c != "install") {
    auto handler = call.args.required("on_event");
    if (!handler.ok()) return reply(handler.failure());
    channel = parse_channel(**handler);
    if (!channel) return reply(call.args.wrap("on_event", "expected a channel, found " + json::describe(**handler)));
  }

  // The updater and the hooks travel by value: an install outlives nothing here.
  spawn_([updater = updater_, hooks = hooks_, o, c, on_event = channel ? progress_to(*channel) : nullptr, reply] {
    if (c == "download" || c == "download_and_install") {
      auto package = updater->download(o->update, on_event);
      if (!package.ok()) return reply(package.failure());
      if (c == "download") {
        std::lock_guard lock(o->mutex);
        o->package = std::make_unique<updater::Package>(std::move(package).value());
        return reply(answer(ok()));
      }
      return reply(answer(updater->install(std::move(package).value(), hooks)));
    }
    std::unique_ptr<updater::Package> package;
    {
      std::lock_guard lock(o->mutex);
      package = std::move(o->package);
    }
    if (!package) return reply(fail("the update has not been downloaded; download it before installing"));
    reply(answer(updater->install(std::move(*package), hooks)));
  });
}

Plugin updater_plugin() {
  auto commands = std::make_shared<std::shared_ptr<UpdaterCommands>>();
  return Plugin{
      "updater",
      [commands](Application& app) -> Result<void> {
        updater::InstallHooks hooks;
        hooks.before_exec = [&app] {
          // An install is no orderly end of the event loop, so the window state
          // is saved here; the new version restores it.
          if (auto saved = save_window_state(app); !saved.ok())
            std::cerr << "Failed to save the window state before the update: " << saved.error() << std::endl;
          // The single-instance lock and its socket are opened close-on-exec:
          // they go with this image at the exec, and the new one takes them at
          // its start. Nothing to release by hand, and nothing lost if exec fails.
        };
        *commands = std::make_shared<UpdaterCommands>(
            updater_config(app.context().config), std::move(hooks),
            [&app](std::function<void()> task) { app.runtime().spawn(std::move(task)); },
            [&app](uint64_t channel, std::string message) { app.bridge().send_to_channel(channel, std::move(message)); });
        return ok();
      },
      [commands](Application&, PluginCall call, dispatch::Reply reply) { (*commands)->call(call, std::move(reply)); },
      nullptr};
}

}  // namespace pellorin::desktop::plugins
