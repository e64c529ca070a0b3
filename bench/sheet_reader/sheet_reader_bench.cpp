// The sheet reader on the program's own exports: for each sheet, its size, the
// reader's peak resident memory, the rows it answered and the time it took.
//   build/bench/sheet_reader_bench build/pellorin-sheet-reader SHEET...
// (cmake --build build --target bench_sheet_reader writes the sheets and runs it)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/watched_process.h"
#include "sheet_reader/sheet_rows.h"

using namespace pellorin;

namespace {

// Measures through a watcher that keeps the outcome it passes on.
class KeepingWatcher : public platform::ProcessWatcher {
 public:
  Result<platform::ProcessOutcome> run(const platform::ProcessRequest& request) override {
    auto r = platform::system_process_watcher().run(request);
    if (r.ok()) last = *r;
    return r;
  }
  platform::ProcessOutcome last;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: sheet_reader_bench READER SHEET...\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    KeepingWatcher watcher;
    auto started = std::chrono::steady_clock::now();
    auto answer = sheet_reader::read_sheet_rows(argv[i], argv[1], watcher);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::string what;
    if (!answer.ok()) what = "failed: " + answer.error();
    else if (auto* rows = std::get_if<sheet_reader::SheetRows>(&*answer))
      what = std::to_string(rows->json.size() / 1024) + " KB of rows";
    else what = "refused: " + std::get<sheet_reader::SheetRefused>(*answer).reason;
    std::printf("%s (%.2f MB): reader peak %.0f MiB, %s, %.1f s\n",
                std::filesystem::path(argv[i]).filename().c_str(),
                static_cast<double>(std::filesystem::file_size(argv[i])) / (1024 * 1024),
                static_cast<double>(watcher.last.peak_memory_bytes) / (1024 * 1024), what.c_str(), seconds);
  }
  return 0;
}
