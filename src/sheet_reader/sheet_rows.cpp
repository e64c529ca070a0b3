#include "sheet_reader/sheet_rows.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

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
    case ProcessEnd::Unused:
      return read_failure(path, "the sheet reader ended before the file came");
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

// A reader process and what this side keeps of it: the end of the socket on
// which the file goes to it, and its outcome once it has ended. The process is
// watched on a thread of its own, which gives the outcome.
struct ReaderRun {
  std::string reader_path;
  const platform::ProcessWatcher* watcher = nullptr;
  SheetLimits limits;
  std::shared_ptr<std::atomic<bool>> handed = std::make_shared<std::atomic<bool>>(false);
  std::shared_future<Result<platform::ProcessOutcome>> outcome;

  bool made_for(const std::string& path, const platform::ProcessWatcher& by, const SheetLimits& with) const {
    return reader_path == path && watcher == &by && limits == with;
  }

  // Hands the file over: its kind and its descriptor, in one message. False
  // when the reader had gone or was called off before it could take it.
  bool hand_over(int file_fd, const std::string& kind) {
    std::lock_guard lock(mutex_);
    if (gone_ || socket_ < 0) return false;
    handed->store(true);
    iovec part{const_cast<char*>(kind.data()), kind.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &file_fd, sizeof file_fd);
    ssize_t sent;
    do sent = ::sendmsg(socket_, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    ::close(std::exchange(socket_, -1));
    return sent == static_cast<ssize_t>(kind.size());
  }

  // Calls the read off: the reader finds its input closed and ends.
  void call_off() {
    std::lock_guard lock(mutex_);
    if (socket_ >= 0) ::close(std::exchange(socket_, -1));
  }

  void set_socket(int fd) { socket_ = fd; }

  void set_gone() {
    std::lock_guard lock(mutex_);
    gone_ = true;
  }

 private:
  std::mutex mutex_;  // guards socket_ and gone_
  int socket_ = -1;
  bool gone_ = false;
};

// The one reader of the program: warm (started ahead of its file, waiting for
// it), taken by a read, or none. A reader called off stays the warm one until
// it has ended, so that no second one starts beside it.
class ReaderSlot {
 public:
  static ReaderSlot& instance() {
    static ReaderSlot* slot = new ReaderSlot;  // never destroyed: runs' threads may outlive main
    return *slot;
  }

  void warm(const std::string& reader_path, platform::ProcessWatcher& watcher, const SheetLimits& limits) {
    std::lock_guard lock(mutex_);
    if (reading_ || warm_) return;
    auto run = start(reader_path, watcher, limits);
    if (!run.ok()) {
      std::fprintf(stderr, "The sheet reader was not started ahead: %s\n", run.error().c_str());
      return;
    }
    warm_ = std::move(run).value();
  }

  void end_warm() {
    std::lock_guard lock(mutex_);
    if (warm_) warm_->call_off();
  }

  // A read begins: the warm reader, taken (or null when there is none); no
  // value when another read runs.
  std::optional<std::shared_ptr<ReaderRun>> begin_read() {
    std::lock_guard lock(mutex_);
    if (reading_) return std::nullopt;
    reading_ = true;
    return std::exchange(warm_, nullptr);
  }

  void end_read() {
    std::lock_guard lock(mutex_);
    reading_ = false;
  }

  // A reader started, watched on a thread of its own, waiting for its file.
  static Result<std::shared_ptr<ReaderRun>> start(const std::string& reader_path, platform::ProcessWatcher& watcher,
                                                  const SheetLimits& limits) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
      return fail(std::string("Failed to make a socket: ") + std::strerror(errno));
    auto run = std::make_shared<ReaderRun>();
    run->reader_path = reader_path;
    run->watcher = &watcher;
    run->limits = limits;
    run->set_socket(ends[0]);
    platform::ProcessRequest request;
    request.argv = {reader_path, std::to_string(limits.max_rows), std::to_string(limits.max_file_bytes)};
    request.input_fd = ends[1];
    request.bounds.max_memory_bytes = limits.max_memory_bytes;
    request.bounds.max_quiet_cpu = limits.max_quiet_cpu;
    request.bounds.max_quiet_wall = limits.max_quiet_wall;
    request.bounds.max_total_wall = limits.max_total_wall;
    request.bounds.max_wait_for_work = limits.max_wait_for_file;
    // The first line ("rows") comes before the rows' text.
    request.bounds.max_output_bytes = limits.max_text_bytes + 64;
    // No environment at all (the reader sets the engine's options itself).
    request.confined = true;
    request.work_handed_over = run->handed;
    auto promise = std::make_shared<std::promise<Result<platform::ProcessOutcome>>>();
    run->outcome = promise->get_future().share();
    try {
      // The watcher forks it on a thread of its own that lives as long as the
      // program, so this thread's end never ends the reader.
      std::thread([run, request = std::move(request), promise, &watcher] {
        auto outcome = watcher.run(request);
        ::close(request.input_fd);
        run->set_gone();
        promise->set_value(std::move(outcome));
        instance().ended(run);
      }).detach();
    } catch (const std::system_error& e) {
      ::close(ends[1]);
      run->call_off();
      return fail(std::string("Failed to start a thread for the sheet reader: ") + e.what());
    }
    return run;
  }

 private:
  void ended(const std::shared_ptr<ReaderRun>& run) {
    std::lock_guard lock(mutex_);
    if (warm_ == run) {
      run->call_off();
      warm_.reset();
    }
  }

  std::mutex mutex_;  // guards reading_ and warm_
  bool reading_ = false;
  std::shared_ptr<ReaderRun> warm_;
};

}  // namespace

Result<SheetAnswer> read_sheet_rows(const std::string& path, const std::string& reader_path,
                                    platform::ProcessWatcher& watcher, const SheetLimits& limits) {
  PELLORIN_TRY_VOID(check_path_text(path));
  // One reader at a time in the whole program. A second import is refused at
  // once rather than queued: a queue would hold a worker thread and leave the
  // page saying "Importing..." for the whole of another read, unsaid.
  ReaderSlot& slot = ReaderSlot::instance();
  auto taken = slot.begin_read();
  if (!taken) return SheetAnswer(SheetRefused{"busy", 0});
  struct Done {
    ReaderSlot& slot;
    ~Done() { slot.end_read(); }
  } done{slot};
  // A warm reader made for another reader or other limits goes, and so does
  // one called off; each is waited for, so that one reader runs at a time.
  std::shared_ptr<ReaderRun> warm = std::move(*taken);
  auto let_go = [](std::shared_ptr<ReaderRun>& run) {
    if (!run) return;
    run->call_off();
    run->outcome.wait();
    run.reset();
  };
  if (warm && !warm->made_for(reader_path, watcher, limits)) let_go(warm);

  // Looked at before a byte of it is read: a file past the cap goes no further.
  static constexpr std::string_view kTooLarge = "past the file cap";
  auto file = open_regular_file(path, FileCap{limits.max_file_bytes, kTooLarge}, limits.max_open);
  if (!file.ok()) let_go(warm);
  if (!file.ok() && file.error() == kTooLarge) return SheetAnswer(SheetRefused{"file_size", limits.max_file_bytes});
  if (!file.ok()) return read_failure(path, file.error());

  // The warm reader reads it; where it had ended without it (its wait ran
  // out as the file came), a reader of its own, once.
  std::shared_ptr<ReaderRun> run = std::move(warm);
  for (bool fresh = !run;; fresh = true) {
    if (!run) {
      auto started = ReaderSlot::start(reader_path, watcher, limits);
      if (!started.ok()) return read_failure(path, started.error());
      run = std::move(started).value();
    }
    const bool taken_over = run->hand_over(file->fd(), kind_of(path));
    if (!taken_over) run->call_off();
    const auto& outcome = run->outcome.get();
    const bool unused = !taken_over || (outcome.ok() && outcome->end == platform::ProcessEnd::Unused);
    if (unused && !fresh && ::lseek(file->fd(), 0, SEEK_SET) == 0) {
      run.reset();
      continue;
    }
    if (!outcome.ok()) return read_failure(path, outcome.error());
    std::printf("Sheet reader: %s, %s, peak memory %.1f MiB\n", path.c_str(), fresh ? "started for it" : "warm",
                static_cast<double>(outcome->peak_memory_bytes) / (1024 * 1024));
    return answer_of(path, *outcome, limits);
  }
}

void warm_sheet_reader(const std::string& reader_path, platform::ProcessWatcher& watcher, const SheetLimits& limits) {
  ReaderSlot::instance().warm(reader_path, watcher, limits);
}

void end_warm_sheet_reader() { ReaderSlot::instance().end_warm(); }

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
