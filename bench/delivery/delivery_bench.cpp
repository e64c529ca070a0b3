// How long a delivery takes beyond the pauses it must make, and what one
// docking tick costs. Run under scripts/with-display.sh; prints figures only.
//
//   send: the time from the send_text_to_window call to the stand-in IM
//         client receiving its Enter, beside the floor (the 50 ms before
//         Ctrl+V and the 100 ms before Enter); again beside a clipboard
//         manager that fetches every new content at once, where one is built.
//   look: what the focus check costs per send (the look before the paste
//         and the reads of the field after it, together), as the difference
//         of the median send with the check and without it: beside the
//         stand-in (a GTK chat) and, where firefox-esr is installed, beside
//         Firefox ESR with its accessibility on, a local page's field.
//         With --look, only these (more of them), as look_cost.py runs it
//         quiet and beside stress-ng.
//   tick: is_window_active, get_window_rect, set_current_window_position, as
//         the front end calls them every 50 ms while docked; and the read of
//         the monitors' work areas that set_current_window_position makes.
#include <glib.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <thread>

#include "delivery/browser_attach_settings.h"
#include "delivery/register.h"
#include "delivery/window_paste.h"
#include "dispatch/command_table.h"
#include "dispatch/fake_app_handle.h"
#include "platform/x11/main_loop.h"
#include "platform/x11/x11_platform.h"

extern char** environ;

using namespace pellorin;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::optional<std::string> wait_line(const std::string& path, const std::string& prefix, size_t skip) {
  for (int i = 0; i < 1000; ++i) {
    auto lines = lines_of(path);
    for (size_t k = skip; k < lines.size(); ++k)
      if (lines[k].starts_with(prefix)) return lines[k];
    std::this_thread::sleep_for(5ms);
  }
  return std::nullopt;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void print_stats(const char* what, std::vector<double> v, const char* unit) {
  std::sort(v.begin(), v.end());
  const double mean = std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
  std::printf("%-34s mean %9.3f  median %9.3f  min %9.3f  max %9.3f %s (n=%zu)\n", what, mean, v[v.size() / 2],
              v.front(), v.back(), unit, v.size());
}

pid_t spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 0;
  return child;
}

void stop(pid_t child) {
  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
}

// 20 sends: the time to the chat's Enter, and what it takes beyond the pauses.
void measure_sends(const char* label, dispatch::Dispatcher& dispatcher, uint64_t hwnd, const std::string& log,
                   double floor_ms) {
  std::vector<double> latency, overhead;
  for (int i = 0; i < 20; ++i) {
    const size_t skip = lines_of(log).size();
    const int64_t start = g_get_monotonic_time();
    auto a = dispatcher.invoke_blocking("send_text_to_window", json::Object{{"hwnd", hwnd}, {"text", "bench " + std::to_string(i)}});
    if (!a.ok()) {
      std::fprintf(stderr, "send failed: %s\n", a.error().c_str());
      break;
    }
    auto at = wait_line(log, "sent-at ", skip);
    if (!at) break;
    const double ms = double(std::stoll(at->substr(8)) - start) / 1000.0;
    latency.push_back(ms);
    overhead.push_back(ms - floor_ms);
  }
  if (latency.empty()) return;
  std::printf("%s\n", label);
  print_stats("  send_text_to_window to Enter", latency, "ms");
  print_stats("  overhead beyond the floor", overhead, "ms");
}

// The time of each send_text_to_window call that went through, to its
// answer; the refused ones counted by their answer.
struct Timed {
  std::vector<double> ms;
  std::map<std::string, int> refused;
};
void time_sends(dispatch::Dispatcher& dispatcher, uint64_t hwnd, int n, Timed& out) {
  for (int i = 0; i < n; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    auto a = dispatcher.invoke_blocking("send_text_to_window",
                                        json::Object{{"hwnd", hwnd}, {"text", "look " + std::to_string(i)}});
    if (!a.ok()) {
      ++out.refused[a.error()];
      continue;
    }
    out.ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
}

void print_refused(const Timed& t) {
  for (const auto& [answer, n] : t.refused) std::printf("    refused %d times: %s\n", n, answer.c_str());
}

// Sends with the focus check and without it, alternately in rounds, so that
// a change of the machine's load meets both alike.
void measure_look(const char* label, delivery::DeliveryServices& services,
                  std::shared_ptr<platform::FocusedFields> fields, dispatch::Dispatcher& dispatcher, uint64_t hwnd,
                  int rounds) {
  Timed with, without;
  for (int round = 0; round < rounds; ++round) {
    services.fields = fields;
    time_sends(dispatcher, hwnd, 5, with);
    services.fields = nullptr;
    time_sends(dispatcher, hwnd, 5, without);
  }
  services.fields = fields;
  std::printf("%s\n", label);
  if (!with.ms.empty()) print_stats("  send with the focus check", with.ms, "ms");
  print_refused(with);
  if (!without.ms.empty()) print_stats("  send without it", without.ms, "ms");
  print_refused(without);
  if (!with.ms.empty() && !without.ms.empty())
    std::printf("  the check's cost per send (median)  %9.3f ms\n", median(with.ms) - median(without.ms));
}

// Firefox ESR with its accessibility on, a local page whose field clears on
// Enter; its window once shown, 0 when it did not come.
uint64_t start_firefox(const std::string& dir, pid_t& child) {
  const std::string page = dir + "/chat.html";
  std::filesystem::create_directories(dir);
  std::ofstream(page) << "<!doctype html><title>chat</title><input id=f autofocus autocomplete=off "
                         "style='width:100%; height:400px' "
                         "onkeydown=\"if (event.key === 'Enter') this.value = ''\">";
  const std::string profile = dir + "/profile";
  std::filesystem::create_directories(profile);
  std::ofstream prefs(profile + "/user.js");
  for (const char* pref : {"browser.shell.checkDefaultBrowser", "app.update.enabled", "browser.aboutwelcome.enabled",
                           "datareporting.policy.dataSubmissionEnabled", "network.captive-portal-service.enabled",
                           "network.connectivity-service.enabled", "extensions.update.enabled",
                           "toolkit.telemetry.reportingpolicy.firstRun", "browser.newtabpage.enabled"})
    prefs << "user_pref(\"" << pref << "\", false);\n";
  prefs.close();
  g_setenv("GNOME_ACCESSIBILITY", "1", TRUE);
  child = spawn({"/usr/bin/firefox-esr", "--no-remote", "--new-instance", "--profile", profile, "file://" + page});
  g_unsetenv("GNOME_ACCESSIBILITY");
  if (!child) return 0;
  for (int i = 0; i < 1800; ++i) {
    std::string out;
    if (FILE* p = popen("xdotool search --onlyvisible --name '^chat' 2>/dev/null", "r")) {
      char buf[64];
      while (std::fgets(buf, sizeof buf, p)) out = buf;
      pclose(p);
    }
    if (!out.empty()) return std::stoull(out);
    std::this_thread::sleep_for(100ms);
  }
  return 0;
}

int run(bool look_only) {
  const std::string log = std::string(g_get_tmp_dir()) + "/pellorin-delivery-bench-" + std::to_string(getpid()) + ".log";
  const pid_t child = spawn({STAND_IN_PATH, log});
  if (!child) return 1;
  auto ready = wait_line(log, "ready ", 0);
  if (!ready) return 1;
  const uint64_t hwnd = std::stoull(ready->substr(6));

  auto x11 = platform::x11::open_x11_platform();
  if (!x11) return 1;
  auto services = delivery::make_delivery_services(x11->windows, x11->keyboard, x11->clipboard, x11->file_manager,
                                                  delivery::DeliveryLock::create());
  dispatch::FakeAppHandle app;
  auto browsers = std::make_shared<delivery::BrowserAttachSettings>();
  app.state().manage(browsers);
  dispatch::TaskRuntime runtime(4);
  dispatch::CommandTable table;
  delivery::register_delivery_commands(table, services);
  dispatch::Dispatcher dispatcher(table, app, runtime);
  (void)services->windows->activate(hwnd, 2000ms);

  const double floor_ms = double((delivery::kPauseBeforePaste + delivery::kPauseBeforeEnter).count());
  double load = 0;
  if (getloadavg(&load, 1) == 1) std::printf("load average %.1f\n", load);
  std::printf("floor (pauses before Enter)        %9.3f ms\n", floor_ms);
  if (!look_only) measure_sends("send, no clipboard manager", dispatcher, hwnd, log, floor_ms);
#ifdef CLIPBOARD_MANAGER_PATH
  if (!look_only) {
    const std::string manager_log = log + ".manager";
    const pid_t manager = spawn({CLIPBOARD_MANAGER_PATH, manager_log, "--after-owner", "0"});
    if (manager && wait_line(manager_log, "ready", 0)) {
      measure_sends("send beside a clipboard manager that fetches at once", dispatcher, hwnd, log, floor_ms);
      std::printf("  the manager's fetches: %zu\n", lines_of(manager_log).size() - 1);
    }
    if (manager) stop(manager);
    std::remove(manager_log.c_str());
  }
#endif

  const int rounds = look_only ? 6 : 4;
  measure_look("the focus check beside the stand-in (GTK)", *services, x11->focused_fields, dispatcher, hwnd, rounds);
  if (std::filesystem::exists("/usr/bin/firefox-esr")) {
    const std::string dir = log + ".firefox";
    pid_t firefox = 0;
    const uint64_t window = start_firefox(dir, firefox);
    if (window) {
      {
        std::lock_guard lock(browsers->mutex);
        browsers->include_browsers = true;  // a browser counts as a chat
      }
      (void)services->windows->activate(window, 2000ms);
      // Until Firefox tells its focus, no look finds the field; it starts
      // telling after a change of focus, which a click into its field makes.
      const std::string click = "xdotool mousemove --window " + std::to_string(window) + " 300 250 click 1";
      for (int i = 0; i < 100; ++i) {
        if (std::system(click.c_str()) != 0) break;
        auto look = x11->focused_fields->focused(services->windows->owning_process(window).pid,
                                                 delivery::kFocusLookLimit);
        if (look.told() && look.field.text_field) break;
        std::this_thread::sleep_for(200ms);
      }
      measure_look("the focus check beside Firefox ESR (accessibility on), a page's field", *services,
                   x11->focused_fields, dispatcher, window, rounds);
    } else {
      std::printf("Firefox ESR: no window came up\n");
    }
    if (firefox) stop(firefox);
    std::filesystem::remove_all(dir);
  }

  if (getloadavg(&load, 1) == 1) std::printf("load average %.1f\n", load);
  if (look_only) {
    stop(child);
    std::remove(log.c_str());
    return 0;
  }
  std::vector<double> ticks;
  auto rect = services->windows->rect(hwnd);
  for (int i = 0; i < 2000; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    auto active = dispatcher.invoke_blocking("is_window_active", json::Object{{"hwnd", hwnd}});
    if (active.ok() && *active == "true") {
      (void)dispatcher.invoke_blocking("get_window_rect", json::Object{{"hwnd", hwnd}});
      (void)dispatcher.invoke_blocking(
          "set_current_window_position",
          json::Object{{"x", rect->right}, {"y", rect->top}, {"width", 0}, {"height", rect->bottom - rect->top}});
    }
    ticks.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  print_stats("docking tick (3 commands)", ticks, "us");

  // The part of the tick that keeps the panel inside its monitor's work area.
  std::vector<double> areas;
  for (int i = 0; i < 2000; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    (void)services->windows->work_areas();
    areas.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  print_stats("work areas read", areas, "us");

  stop(child);
  std::remove(log.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display: run under scripts/with-display.sh\n");
    return 1;
  }
  const bool look_only = argc > 1 && std::string_view(argv[1]) == "--look";
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int status = 0;
  std::thread worker([&] {
    status = run(look_only);
    platform::x11::post_to_main_loop([loop] { g_main_loop_quit(loop); });
  });
  g_main_loop_run(loop);
  worker.join();
  return status;
}
