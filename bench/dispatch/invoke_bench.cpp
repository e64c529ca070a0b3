// Calls per second through Dispatcher::invoke_blocking: 8 threads, 125 calls
// each, 1,000 in all, of a small command (get_all_categories of the guest on a
// fresh database). Without the library module the benchmark fills in a trivial
// body for that name and says so.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "database/init.h"
#include "dispatch/command_table.h"
#include "dispatch/fake_app_handle.h"
#if defined(PELLORIN_HAVE_LIBRARY) && __has_include("library/register.h")
#include "library/register.h"
#define BENCH_HAVE_LIBRARY 1
#endif

namespace {

using namespace pellorin;

struct Setup {
  dispatch::FakeAppHandle app;
  dispatch::CommandTable table;
  std::unique_ptr<dispatch::TaskRuntime> runtime;
  std::unique_ptr<dispatch::Dispatcher> dispatcher;
  std::filesystem::path dir;

  Setup() {
    dir = std::filesystem::temp_directory_path() / ("pellorin-dispatch-bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::ostringstream quiet;
    database::InitOptions options;
    options.out = &quiet;
    options.err = &quiet;
    auto db = database::init_database((dir / "pellorin.db").string(), options);
    if (!db.ok()) {
      std::fprintf(stderr, "Failed to initialize database: %s\n", db.error().c_str());
      std::exit(1);
    }
    app.state().manage(std::make_shared<database::Database>(std::move(db).value()));
#ifdef BENCH_HAVE_LIBRARY
    library::register_library_commands(table);
#else
    std::printf("note: no library module in this build; get_all_categories is a trivial body here\n");
    table.add("get_all_categories",
              dispatch::sync_body([](dispatch::CallContext&) -> dispatch::Answer { return std::string("[]"); }));
#endif
    runtime = std::make_unique<dispatch::TaskRuntime>(std::max(1u, std::thread::hardware_concurrency()));
    dispatcher = std::make_unique<dispatch::Dispatcher>(table, app, *runtime);
  }
  ~Setup() {
    runtime->shutdown();
    std::filesystem::remove_all(dir);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_InvokeFromEightThreads(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) {
    auto answer = s.dispatcher->invoke_blocking("get_all_categories", json::Object{});
    if (!answer.ok()) {
      state.SkipWithError(answer.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(answer.value().data());
  }
  state.SetItemsProcessed(state.iterations());
}

// Setup is made before the threads start, so its cost is not measured.
void BM_Prepare(benchmark::State& state) {
  for (auto _ : state) setup();
}

BENCHMARK(BM_Prepare)->Iterations(1);
BENCHMARK(BM_InvokeFromEightThreads)->Threads(8)->Iterations(125)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
