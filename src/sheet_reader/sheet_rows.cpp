#include "sheet_reader/sheet_rows.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/local_file.h"
#include "records/json_reader.h"
#include "records/json_value.h"
#include "records/utf8.h"

namespace pellorin::sheet_reader {

namespace {

Failure read_failure(const std::string& path, const std::string& why) {
  return fail("Failed to read " + path + ": " + why);
}

// A text of the rows, checked where it stands (after peek() gave '"'): its
// bytes valid UTF-8, its escapes well formed. The escape of a surrogate
// without its other half is taken: a sheet's text may hold one (its texts are
// UTF-16), the rows go to the page as they stand, escape and all, and the page
// fails the one row that holds it.
Result<void> check_text(records::JsonReader& r) {
  const std::string_view s = r.text();
  auto to = [&r](size_t at) {
    while (r.position() < at) r.advance();
  };
  r.advance();  // the opening quote
  for (;;) {
    const size_t at = r.position();
    if (at >= s.size()) return r.fail("EOF while parsing a string");
    const unsigned char c = static_cast<unsigned char>(s[at]);
    if (c == '"') {
      r.advance();
      return ok();
    }
    if (c < 0x20) {
      r.advance();
      return r.fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c >= 0x80) {
      size_t end = at;
      const records::Utf8Check check = records::check_utf8_sequence(s, end);
      to(end);
      if (check == records::Utf8Check::Invalid) return r.fail("invalid unicode code point");
      if (check == records::Utf8Check::Truncated) return r.fail("EOF while parsing a string");
      continue;
    }
    r.advance();
    if (c != '\\') continue;
    if (r.position() >= s.size()) return r.fail("EOF while parsing a string");
    const char e = s[r.position()];
    r.advance();
    if (e == 'u') {
      for (int k = 0; k < 4; ++k) {
        if (r.position() >= s.size()) return r.fail("EOF while parsing a string");
        if (!std::isxdigit(static_cast<unsigned char>(s[r.position()]))) return r.fail("invalid escape");
        r.advance();
      }
    } else if (e == '\0' || std::strchr("\"\\/bfnrt", e) == nullptr) {
      return r.fail("invalid escape");
    }
  }
}

// The reader's rows must be what it says: an array of arrays of plain values,
// its texts valid UTF-8, before they go on to the page as they stand.
Result<void> check_rows(std::string_view text) {
  records::JsonReader r(text);
  if (r.peek() != '[') return r.fail("expected the rows");
  PELLORIN_TRY_VOID(r.enter_container());
  bool first_row = true;
  for (;;) {
    PELLORIN_TRY(bool more_rows, r.next_element(first_row));
    if (!more_rows) break;
    if (r.peek() != '[') return r.fail("expected a row");
    PELLORIN_TRY_VOID(r.enter_container());
    bool first_cell = true;
    for (;;) {
      PELLORIN_TRY(bool more_cells, r.next_element(first_cell));
      if (!more_cells) break;
      int next = r.peek();
      if (next == '[' || next == '{') return r.fail("expected a value");
      if (next == '"') {
        PELLORIN_TRY_VOID(check_text(r));
      } else {
        PELLORIN_TRY_VOID(r.skip_value());
      }
    }
    r.leave_container();
  }
  r.leave_container();
  return r.finish();
}

std::string kind_of(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".xls" ? "xls" : "xlsx";
}

Result<SheetAnswer> answer_of(const std::string& path, const platform::ProcessOutcome& outcome,
                              const SheetLimits& limits) {
  using platform::ProcessEnd;
  switch (outcome.end) {
    case ProcessEnd::Memory:
      return SheetAnswer(SheetRefused{"memory", limits.max_memory_bytes});
    case ProcessEnd::Time:
      return SheetAnswer(SheetRefused{"time", static_cast<uint64_t>(limits.max_quiet_cpu.count() / 1000)});
    case ProcessEnd::Waiting:
      return SheetAnswer(SheetRefused{"time", static_cast<uint64_t>(limits.max_quiet_wall.count() / 1000)});
    case ProcessEnd::Output:
      return SheetAnswer(SheetRefused{"text", limits.max_text_bytes});
    case ProcessEnd::Total:
      return SheetAnswer(SheetRefused{"total", static_cast<uint64_t>(limits.max_total_wall.count() / 1000)});
    case ProcessEnd::Quit:
      return read_failure(path, "the program is quitting");
    case ProcessEnd::Signalled:
      return read_failure(path, "the sheet reader ended by signal " + std::to_string(outcome.exit_code));
    case ProcessEnd::Exited:
      break;
  }
  const std::string& out = outcome.output;
  size_t line_end = out.find('\n');
  std::string_view first = std::string_view(out).substr(0, line_end == std::string::npos ? out.size() : line_end);
  if (outcome.exit_code != 0 || first.empty()) {
    std::string why = outcome.diagnostics.empty() ? "no answer" : outcome.diagnostics;
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
    return read_failure(path, "the sheet reader failed (" + std::to_string(outcome.exit_code) + "): " + why);
  }
  if (first == "rows" && line_end != std::string::npos) {
    std::string_view rows = std::string_view(out).substr(line_end + 1);
    if (rows.size() > limits.max_text_bytes) return SheetAnswer(SheetRefused{"text", limits.max_text_bytes});
    auto checked = check_rows(rows);
    if (!checked.ok()) return read_failure(path, "the sheet reader answered what is no rows: " + checked.error());
    return SheetAnswer(SheetRows{std::string(rows)});
  }
  if (first.starts_with("refused ")) {
    std::string_view rest = first.substr(8);
    size_t space = rest.find(' ');
    std::string reason(rest.substr(0, space));
    uint64_t limit = space == std::string_view::npos ? 0 : std::strtoull(std::string(rest.substr(space + 1)).c_str(), nullptr, 10);
    // "protected": a workbook under a password, or encrypted, which no reader
    // opens without it (its limit is 0).
    if (reason == "rows" || reason == "file_size" || reason == "protected")
      return SheetAnswer(SheetRefused{reason, limit});
  }
  if (first.starts_with("error ")) {
    std::string why(first.substr(6));
    if (!records::is_valid_utf8(why)) why = "the file cannot be read as a workbook";
    return read_failure(path, why);
  }
  return read_failure(path, "the sheet reader answered what cannot be read");
}

}  // namespace

Result<SheetAnswer> read_sheet_rows(const std::string& path, const std::string& reader_path,
                                    platform::ProcessWatcher& watcher, const SheetLimits& limits) {
  PELLORIN_TRY_VOID(check_path_text(path));
  // One reader at a time in the whole program. A second import is refused at
  // once rather than queued: a queue would hold a worker thread and leave the
  // page saying "Importing..." for the whole of another read, unsaid.
  static std::atomic<bool> reading{false};
  if (reading.exchange(true)) return SheetAnswer(SheetRefused{"busy", 0});
  struct Done {
    ~Done() { reading = false; }
  } done;

  // Looked at before a byte of it is read: a file past the cap goes no further.
  static constexpr std::string_view kTooLarge = "past the file cap";
  auto file = open_regular_file(path, FileCap{limits.max_file_bytes, kTooLarge}, limits.max_open);
  if (!file.ok() && file.error() == kTooLarge) return SheetAnswer(SheetRefused{"file_size", limits.max_file_bytes});
  if (!file.ok()) return read_failure(path, file.error());

  platform::ProcessRequest request;
  request.argv = {reader_path, kind_of(path), std::to_string(limits.max_rows), std::to_string(limits.max_file_bytes)};
  request.input_fd = file->fd();
  request.bounds.max_memory_bytes = limits.max_memory_bytes;
  request.bounds.max_quiet_cpu = limits.max_quiet_cpu;
  request.bounds.max_quiet_wall = limits.max_quiet_wall;
  request.bounds.max_total_wall = limits.max_total_wall;
  // The first line ("rows") comes before the rows' text.
  request.bounds.max_output_bytes = limits.max_text_bytes + 64;
  // No environment at all (the reader sets the engine's options itself).
  request.confined = true;
  auto outcome = watcher.run(request);
  if (!outcome.ok()) return read_failure(path, outcome.error());
  std::printf("Sheet reader: %s, peak memory %.1f MiB\n", path.c_str(),
              static_cast<double>(outcome->peak_memory_bytes) / (1024 * 1024));
  return answer_of(path, *outcome, limits);
}

std::string answer_json(const SheetAnswer& answer) {
  if (const auto* rows = std::get_if<SheetRows>(&answer)) return "{\"rows\":" + rows->json + "}";
  const auto& refused = std::get<SheetRefused>(answer);
  std::string out = "{\"refused\":";
  json::write_string(refused.reason, out);
  out += ",\"limit\":" + std::to_string(refused.limit) + "}";
  return out;
}

std::string reader_beside_program() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "pellorin-sheet-reader";
  return (self.parent_path() / "pellorin-sheet-reader").string();
}

}  // namespace pellorin::sheet_reader
