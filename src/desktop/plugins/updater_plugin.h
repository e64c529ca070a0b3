#pragma once
// The "updater" plugin: the page's update check, download and install through
// the updater core, with the endpoint and public key of the configuration.
//   check {}: the update record {rid, version, date, body, currentVersion} when
//     the manifest offers a newer version, null otherwise.
//   download {rid, on_event: channel}: downloads and verifies the package,
//     reporting {event: "Started", data: {contentLength}}, {event: "Progress",
//     data: {chunkLength}} and {event: "Finished"} to the channel.
//   install {rid}: installs the package that download left; the process is
//     replaced, so a successful install never answers.
//   download_and_install {rid, on_event}: both in one call.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "desktop/application.h"
#include "desktop/bridge.h"
#include "updater/updater.h"

namespace pellorin::desktop::plugins {

class UpdaterCommands {
 public:
  using Spawn = std::function<void(std::function<void()>)>;
  using ChannelSender = std::function<void(uint64_t channel, std::string message_json)>;

  UpdaterCommands(updater::UpdaterConfig config, updater::InstallHooks hooks, Spawn spawn, ChannelSender send);

  // Work goes to `spawn`; the commands must outlive the checks they start.
  void call(const PluginCall& call, dispatch::Reply reply);

 private:
  struct Offer {
    updater::Update update;
    std::mutex mutex;                           // guards package
    std::unique_ptr<updater::Package> package;  // after download
  };

  std::shared_ptr<Offer> offer(const PluginCall& call, dispatch::Answer& failure);
  updater::DownloadHandler progress_to(uint64_t channel) const;

  std::shared_ptr<const updater::Updater> updater_;
  updater::InstallHooks hooks_;
  Spawn spawn_;
  ChannelSender send_;
  std::mutex mutex_;  // guards offers_ and next_rid_
  std::map<uint64_t, std::shared_ptr<Offer>> offers_;
  uint64_t next_rid_ = 1;
};

// The JSON message of one download event, as the page's handler receives it.
std::string download_event_json(const updater::DownloadEvent& event);

// The updater's settings from the application configuration: the first endpoint
// and the public key of plugins.updater, and the program's version.
updater::UpdaterConfig updater_config(const context::AppConfiguration& config);

// An install saves the window state (window-state plugin) before the new
// version replaces the program.
Plugin updater_plugin();

}  // namespace pellorin::desktop::plugins
