#include "desktop/plugins/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "desktop/plugins/answer.h"
#include "desktop/plugins/fs.h"
#include "records/utf8.h"

namespace pellorin::desktop::plugins {

namespace {

std::string os_error(const std::string& what, int err) {
  return what + ": " + std::strerror(err) + " (os error " + std::to_string(err) + ")";
}

// The string-value escapes of a key file: backslash, line feed, tab, carriage return.
std::string escape_value(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string exec_argument(std::string_view arg) {
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  bool quote = arg.empty() || arg.find_first_of(reserved) != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  for (char c : arg) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
    if (c == '%') out += '%';
  }
  if (quote) out += '"';
  return out;
}

Result<std::string> autostart_entry(std::string_view name, std::string_view executable,
                                    const std::vector<std::string>& args) {
  if (!records::is_valid_utf8(executable))
    return fail("the program's path is not UTF-8 text and cannot stand in an autostart entry");
  std::string exec = exec_argument(executable);
  for (const auto& a : args) exec += " " + exec_argument(a);
  std::string e = "[Desktop Entry]\n";
  e += "Type=Application\n";
  e += "Version=1.0\n";
  e += "Name=" + escape_value(name) + "\n";
  e += "Comment=Starts " + escape_value(name) + " when you sign in\n";
  e += "Exec=" + escape_value(exec) + "\n";
  e += "Terminal=false\n";
  e += "StartupNotify=false\n";
  e += "X-GNOME-Autostart-enabled=true\n";
  return e;
}

Autostart::Autostart(std::string config_home, std::string identifier, std::string name, std::string executable,
                     std::vector<std::string> args)
    : dir_(config_home + "/autostart"),
      entry_path_(dir_ + "/" + identifier + ".desktop"),
      name_(std::move(name)),
      executable_(std::move(executable)),
      args_(std::move(args)) {}

Result<void> Autostart::enable() const {
  PELLORIN_TRY(std::string text, autostart_entry(name_, executable_, args_));
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec) return fail("Failed to create " + dir_ + ": " + ec.message());
  return write_file_atomically(entry_path_, text);
}

Result<void> Autostart::disable() const {
  if (::unlink(entry_path_.c_str()) != 0 && errno != ENOENT)
    return fail(os_error("Failed to remove " + entry_path_, errno));
  return ok();
}

Result<bool> Autostart::is_enabled() const {
  if (::access(entry_path_.c_str(), F_OK) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return fail(os_error("Failed to look at " + entry_path_, errno));
}

Result<std::string> config_home() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg);
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config";
  return fail("neither XDG_CONFIG_HOME nor HOME names a folder");
}

Result<std::string> current_executable() {
  std::error_code ec;
  auto p = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) return fail("Failed to find the running program: " + ec.message());
  return p.string();
}

void autostart_command(const Autostart& autostart, const PluginCall& call, dispatch::Reply reply) {
  if (call.command == "enable") return reply(answer(autostart.enable()));
  if (call.command == "disable") return reply(answer(autostart.disable()));
  if (call.command == "is_enabled") return reply(answer(autostart.is_enabled()));
  reply(fail(dispatch::command_not_found_text(call.name)));
}

Plugin autostart_plugin(std::vector<std::string> args) {
  // Without a configuration folder or the program's path the commands fail with
  // the reason; the program itself still starts.
  struct Slot {
    std::unique_ptr<Autostart> autostart;
    std::string error;
  };
  auto slot = std::make_shared<Slot>();
  return Plugin{"autostart",
                [slot, args](Application& app) -> Result<void> {
                  auto home = config_home();
                  auto exe = current_executable();
                  if (!home.ok() || !exe.ok()) {
                    slot->error = !home.ok() ? home.error() : exe.error();
                    return ok();
                  }
                  const auto& c = app.context().config;
                  slot->autostart = std::make_unique<Autostart>(*home, c.identifier, c.product_name, *exe, args);
                  return ok();
                },
                [slot](Application& app, PluginCall call, dispatch::Reply reply) {
                  if (!slot->autostart) return reply(fail(slot->error));
                  // File work: off the main thread.
                  app.runtime().spawn([slot, call = std::move(call), reply = std::move(reply)] {
                    autostart_command(*slot->autostart, call, reply);
                  });
                },
                nullptr};
}

}  // namespace pellorin::desktop::plugins
