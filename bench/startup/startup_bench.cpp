// Start-up benchmark: the time from process start to the page's first script,
// and the memory (PSS summed over the process tree) a few seconds after start,
// of build/pellorin against a bare WebKitGTK window, in alternating runs, each
// with a fresh private HOME. Run inside scripts/with-display.sh; prints figures.
//
//   startup_bench <pellorin> <bare_webview> [runs] [settle seconds]

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Sample {
  double first_script_ms = -1;
  double pss_mib = 0;
};

std::vector<int> children_of(int pid) {
  std::vector<int> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    if (!std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    int ppid;
    rest >> state >> ppid;
    if (ppid == pid) out.push_back(std::stoi(name));
  }
  return out;
}

double pss_kib(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  double value;
  std::string unit;
  while (f >> key) {
    if (key == "Pss:") {
      f >> value >> unit;
      return value;
    }
    std::getline(f, unit);
  }
  return 0;
}

double tree_pss_mib(int root) {
  double total = 0;
  std::vector<int> todo{root};
  while (!todo.empty()) {
    int pid = todo.back();
    todo.pop_back();
    total += pss_kib(pid);
    for (int c : children_of(pid)) todo.push_back(c);
  }
  return total / 1024.0;
}

void kill_tree(int root) {
  std::vector<int> all{root}, todo{root};
  while (!todo.empty()) {
    int pid = todo.back();
    todo.pop_back();
    for (int c : children_of(pid)) {
      all.push_back(c);
      todo.push_back(c);
    }
  }
  for (int pid : all) kill(pid, SIGKILL);
  waitpid(root, nullptr, 0);
}

// One cache folder for all runs: the font cache is built once, as on a user's
// machine, instead of in every run.
std::string shared_cache() {
  static const std::string dir = fs::temp_directory_path() / ("pellorin-bench-cache-" + std::to_string(getpid()));
  fs::create_directories(dir);
  return dir;
}

Sample run_once(const std::string& binary, int settle_seconds) {
  std::string home = fs::temp_directory_path() / ("pellorin-bench-" + std::to_string(getpid()) + "-" +
                                                  std::to_string(Clock::now().time_since_epoch().count()));
  fs::create_directories(home + "/run");
  fs::permissions(home + "/run", fs::perms::owner_all);
  int out[2];
  if (pipe(out) != 0) std::exit(1);
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", shared_cache().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
    setenv("PELLORIN_AUTOMATION", "1", 1);
    dup2(out[1], 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(out[0]);
    execl(binary.c_str(), binary.c_str(), nullptr);
    _exit(127);
  }
  close(out[1]);
  Sample s;
  std::string buffer;
  auto deadline = start + std::chrono::seconds(30);
  while (Clock::now() < deadline && buffer.find("Page script started") == std::string::npos) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char chunk[4096];
      ssize_t n = read(out[0], chunk, sizeof chunk);
      if (n <= 0) break;
      buffer.append(chunk, n);
    }
  }
  if (buffer.find("Page script started") != std::string::npos)
    s.first_script_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  sleep(settle_seconds);
  s.pss_mib = tree_pss_mib(pid);
  kill_tree(pid);
  close(out[0]);
  fs::remove_all(home);
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: startup_bench <pellorin> <bare_webview> [runs] [settle seconds]\n");
    return 2;
  }
  int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  int settle = argc > 4 ? std::atoi(argv[4]) : 4;
  std::map<std::string, std::vector<Sample>> samples;
  shared_cache();  // named after this process, before any child exists
  run_once(argv[2], 1);  // warm the caches once, uncounted
  for (int i = 0; i < runs; ++i) {
    for (const char* which : {"pellorin", "bare"}) {
      Sample s = run_once(which == std::string("pellorin") ? argv[1] : argv[2], settle);
      samples[which].push_back(s);
      std::printf("run %d %-8s first script %7.1f ms  PSS %6.1f MiB\n", i + 1, which, s.first_script_ms, s.pss_mib);
      std::fflush(stdout);
    }
  }
  auto med = [&](const char* which, bool time) {
    std::vector<double> v;
    for (const auto& s : samples[which]) v.push_back(time ? s.first_script_ms : s.pss_mib);
    return median(v);
  };
  double pt = med("pellorin", true), bt = med("bare", true), pm = med("pellorin", false), bm = med("bare", false);
  fs::remove_all(shared_cache());
  std::printf("median first script: pellorin %.1f ms, bare %.1f ms, ratio %.2f (target <= 1.15)\n", pt, bt, pt / bt);
  std::printf("median PSS:          pellorin %.1f MiB, bare %.1f MiB, ratio %.2f (target <= 1.10)\n", pm, bm, pm / bm);
  return 0;
}
