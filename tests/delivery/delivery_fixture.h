#pragma once
// A scripted desktop with the delivery commands on it: fake windows, keyboard,
// clipboard and file manager writing one log, pauses recorded in that log
// instead of waited, and a real dispatcher and task runtime.

#include <memory>
#include <string>

#include "delivery/browser_attach_settings.h"
#include "delivery/register.h"
#include "dispatch/command_table.h"
#include "dispatch/fake_app_handle.h"
#include "dispatch/task_runtime.h"
#include "platform/fake/fake_desktop.h"
#include "records/json_value.h"

namespace pellorin::delivery::testing {

struct FakeDesk {
  platform::FakeLog log;
  std::shared_ptr<platform::FakeWindowSystem> windows = std::make_shared<platform::FakeWindowSystem>(log);
  std::shared_ptr<platform::FakeKeyboard> keyboard = std::make_shared<platform::FakeKeyboard>(log);
  std::shared_ptr<platform::FakeClipboard> clipboard = std::make_shared<platform::FakeClipboard>(log);
  std::shared_ptr<platform::FakeFileManager> files = std::make_shared<platform::FakeFileManager>(log);
  std::shared_ptr<DeliveryServices> services =
      make_delivery_services(windows, keyboard, clipboard, files, DeliveryLock::create());
  std::shared_ptr<BrowserAttachSettings> settings = std::make_shared<BrowserAttachSettings>();
  dispatch::FakeAppHandle app;
  dispatch::TaskRuntime runtime{4};
  dispatch::CommandTable table;
  dispatch::Dispatcher dispatcher{table, app, runtime};

  explicit FakeDesk(bool with_settings = true) {
    services->block = [this](std::chrono::milliseconds d) { log.add("pause " + std::to_string(d.count())); };
    services->wait = [this](dispatch::TaskRuntime& rt, std::chrono::milliseconds d, std::function<void()> then) {
      log.add("wait " + std::to_string(d.count()));
      rt.spawn(std::move(then));
    };
    if (with_settings) app.state().manage(settings);
    register_delivery_commands(table, services);
  }

  dispatch::Answer call(const std::string& name, json::Object args = {}) {
    return dispatcher.invoke_blocking(name, json::Value(std::move(args)));
  }
};

}  // namespace pellorin::delivery::testing
