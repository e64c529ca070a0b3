// init_database on a new file (directory, file, schema, guest and 65 guide
// phrases) and on an existing one (connect, schema statements, guest check).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "database/init.h"

namespace {

using pellorin::database::init_database;
using pellorin::database::InitOptions;

struct Scratch {
  Scratch() {
    char pattern[] = "/tmp/pellorin-bench-XXXXXX";
    dir = mkdtemp(pattern);
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
  std::string dir;
};

InitOptions quiet(std::ostringstream& sink) {
  InitOptions options;
  options.out = &sink;
  options.err = &sink;
  return options;
}

void BM_InitDatabaseNewFile(benchmark::State& state) {
  Scratch scratch;
  std::ostringstream sink;
  int n = 0;
  for (auto _ : state) {
    std::string path = scratch.dir + "/" + std::to_string(n++) + "/pellorin.db";
    auto db = init_database(path, quiet(sink));
    if (!db.ok()) state.SkipWithError(db.error().c_str());
    state.PauseTiming();
    sink.str("");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InitDatabaseNewFile)->Unit(benchmark::kMillisecond);

void BM_InitDatabaseExistingFile(benchmark::State& state) {
  Scratch scratch;
  std::ostringstream sink;
  std::string path = scratch.dir + "/pellorin.db";
  if (auto first = init_database(path, quiet(sink)); !first.ok()) state.SkipWithError(first.error().c_str());
  for (auto _ : state) {
    auto db = init_database(path, quiet(sink));
    if (!db.ok()) state.SkipWithError(db.error().c_str());
    state.PauseTiming();
    sink.str("");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InitDatabaseExistingFile)->Unit(benchmark::kMillisecond);

}  // namespace
