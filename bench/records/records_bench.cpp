// Reads and writes an export file of 10,000 phrases, 200 groups and 20
// categories with the record readers and writers, and parses and serialises the
// same bytes with nlohmann::json. Prints MB/s for each and the ratios.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "records/export_data.h"

using namespace pellorin::records;

namespace {

ExportData make_library() {
  ExportData d;
  const Timestamp t0{1714551330, 123456700};
  for (int c = 0; c < 20; ++c) {
    Category cat;
    cat.id = "c0000000-0000-4000-8000-" + std::to_string(100000000000 + c);
    cat.user_id = "guest";
    cat.name = "Category " + std::to_string(c);
    if (c % 2) cat.color = "#3b82f6";
    cat.sort_order = c;
    cat.created_at = cat.updated_at = t0;
    d.categories.push_back(cat);
  }
  for (int g = 0; g < 200; ++g) {
    PhraseGroup grp;
    grp.id = "g0000000-0000-4000-8000-" + std::to_string(100000000000 + g);
    grp.user_id = "guest";
    grp.name = "\xE5\x88\x86\xE7\xBB\x84 group " + std::to_string(g);
    grp.color = g % 3 ? "#10b981" : "";
    grp.category_id = d.categories[g % 20].id;
    grp.sort_order = g;
    grp.created_at = grp.updated_at = t0;
    d.groups.push_back(grp);
  }
  for (int p = 0; p < 10000; ++p) {
    Phrase ph;
    ph.id = "p0000000-0000-4000-8000-" + std::to_string(100000000000 + p);
    ph.user_id = "guest";
    ph.text = "Hello, thank you for contacting us! \xE6\x82\xA8\xE5\xA5\xBD\xEF\xBC\x8C\"order\" #" +
              std::to_string(p) + "\nWe will reply shortly.";
    if (p % 2) ph.title = "Greeting " + std::to_string(p);
    if (p % 5 == 0) ph.title_color = "#ef4444";
    ph.group_id = d.groups[p % 200].id;
    if (p % 7 == 0) ph.hotkey = "Ctrl+" + std::to_string(p % 10);
    ph.sort_order = p;
    ph.created_at = t0;
    ph.updated_at = Timestamp{t0.seconds + p, 0};
    d.phrases.push_back(ph);
  }
  d.exported_at = t0;
  return d;
}

const std::string& file_text() {
  static const std::string text = [] {
    std::string s;
    export_data_to_json_pretty(make_library(), s);
    return s;
  }();
  return text;
}

void ReadOurs(benchmark::State& state) {
  const std::string& text = file_text();
  for (auto _ : state) {
    auto d = export_data_from_json(text);
    if (!d.ok()) state.SkipWithError(d.error().c_str());
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void ReadNlohmann(benchmark::State& state) {
  const std::string& text = file_text();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void WriteOurs(benchmark::State& state) {
  const ExportData d = *export_data_from_json(file_text());
  size_t bytes = 0;
  for (auto _ : state) {
    std::string s;
    export_data_to_json_pretty(d, s);
    bytes = s.size();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void WriteNlohmann(benchmark::State& state) {
  const auto j = nlohmann::json::parse(file_text());
  size_t bytes = 0;
  for (auto _ : state) {
    std::string s = j.dump(2);
    bytes = s.size();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

BENCHMARK(ReadOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteNlohmann)->Unit(benchmark::kMillisecond);

// Keeps each run's throughput so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> mb_per_s;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) mb_per_s[run.benchmark_name()] = it->second.value / 1e6;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("export file: %zu bytes, 10000 phrases, 200 groups, 20 categories\n", file_text().size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& r = reporter.mb_per_s;
  for (const char* name : {"ReadOurs", "ReadNlohmann", "WriteOurs", "WriteNlohmann"})
    if (r.count(name)) std::printf("%-14s %8.1f MB/s\n", name, r[name]);
  if (r["ReadNlohmann"] > 0)
    std::printf("read:  ours / nlohmann = %.2f\n", r["ReadOurs"] / r["ReadNlohmann"]);
  if (r["WriteNlohmann"] > 0)
    std::printf("write: ours / nlohmann = %.2f\n", r["WriteOurs"] / r["WriteNlohmann"]);
  benchmark::Shutdown();
  return 0;
}
