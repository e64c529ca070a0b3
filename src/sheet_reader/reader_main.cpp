// pellorin-sheet-reader: reads one workbook with SheetJS in JavaScriptCore and
// writes the rows of its first sheet on its standard output (see
// first_sheet.js for the form). It writes a byte to descriptor 3 as its work
// goes on. The program starts it for one file and watches it (sheet_rows.h);
// it links no GTK and opens no display.
//
// Usage: pellorin-sheet-reader MAX_ROWS MAX_BYTES
// Its standard input is a socket: the program hands over the workbook on it as
// one message, the file's kind ("xls" or "xlsx", its extension) with the
// file's open descriptor. The reader may be started before the file is
// chosen: it makes its engine and SheetJS ready, reads a small sheet of its
// own so that the engine has compiled the reading code, then waits for the
// file. The socket closed without a message calls the read off.
//
// The engine is created first; then the process is confined
// (process_confinement.h) before SheetJS runs and before a byte of the file is
// read, so that a file that takes the engine over can do no more than write
// rows. The file comes as a descriptor: the reader opens nothing.

#include <JavaScriptCore/JavaScript.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/process_confinement.h"
#include "sheet_reader/embedded_scripts.h"
#include "sheet_reader/handed_file.h"

namespace {

void tell_progress() {
  [[maybe_unused]] ssize_t n = ::write(3, ".", 1);
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int answer(const std::string& text) {
  return write_all(1, text.data(), text.size()) ? 0 : 1;
}

std::string utf8(JSStringRef s) {
  std::string out(JSStringGetMaximumUTF8CStringSize(s), '\0');
  size_t n = JSStringGetUTF8CString(s, out.data(), out.size());
  out.resize(n > 0 ? n - 1 : 0);
  return out;
}

std::string value_text(JSContextRef ctx, JSValueRef value) {
  JSStringRef s = JSValueToStringCopy(ctx, value, nullptr);
  if (s == nullptr) return "(no text)";
  std::string out = utf8(s);
  JSStringRelease(s);
  return out;
}

JSValueRef progress_function(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
  tell_progress();
  return JSValueMakeUndefined(ctx);
}

bool evaluate(JSGlobalContextRef ctx, const char* source, const char* name, std::string& error) {
  JSStringRef script = JSStringCreateWithUTF8CString(source);
  JSStringRef url = JSStringCreateWithUTF8CString(name);
  JSValueRef exception = nullptr;
  JSEvaluateScript(ctx, script, nullptr, url, 1, &exception);
  JSStringRelease(script);
  JSStringRelease(url);
  if (exception == nullptr) return true;
  error = value_text(ctx, exception);
  return false;
}

// The engine's context with the reader's progress() in it, made before the
// process is confined: the engine sets itself up (its options read from the
// environment, its heap and compiler regions reserved) as it is created.
JSGlobalContextRef ready_engine() {
  // The engine's last compiler tier pays off only in code that runs far longer
  // than one read: for a sheet it costs more processor time and memory than it
  // saves (a 10,000-row read takes about 40 % less processor time without it).
  // The engine reads its options from the environment when it starts; the
  // reader is started with an empty one.
  ::setenv("JSC_useFTLJIT", "false", 1);
  JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
  JSObjectRef global = JSContextGetGlobalObject(ctx);
  JSStringRef progress_name = JSStringCreateWithUTF8CString("progress");
  JSObjectSetProperty(ctx, global, progress_name,
                      JSObjectMakeFunctionWithCallback(ctx, progress_name, progress_function),
                      kJSPropertyAttributeReadOnly, nullptr);
  JSStringRelease(progress_name);
  return ctx;
}

// Whether the file (or the end of the socket) is there already.
bool file_waiting() {
  char byte;
  iovec part{&byte, 1};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  ssize_t n;
  do n = ::recvmsg(0, &message, MSG_PEEK | MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pellorin-sheet-reader MAX_ROWS MAX_BYTES, the workbook handed over on standard input\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const double max_rows = std::strtod(argv[1], nullptr);
  const unsigned long long max_bytes = std::strtoull(argv[2], nullptr, 10);

  JSGlobalContextRef ctx = ready_engine();
  JSObjectRef global = JSContextGetGlobalObject(ctx);
  if (auto confined = pellorin::platform::confine_this_process(); !confined.ok()) {
    std::fprintf(stderr, "The reader could not be confined: %s\n", confined.error().c_str());
    return 4;
  }

  // SheetJS without its codepage tables, then the reader's own part: ready
  // before the file comes.
  auto scripts = pellorin::sheet_reader::inflate_reader_scripts();
  if (!scripts) {
    std::fprintf(stderr, "The reader's scripts cannot be inflated\n");
    return 3;
  }
  std::string error;
  if (!evaluate(ctx, scripts->sheetjs_without_codepages(), "xlsx.js", error) ||
      !evaluate(ctx, scripts->first_sheet.c_str(), "first_sheet.js", error)) {
    std::fprintf(stderr, "The reader's scripts failed: %s\n", error.c_str());
    return 3;
  }
  // Started ahead of its file, it reads a sheet of its own meanwhile: the
  // engine compiles the code that reads a package before the file comes
  // (about a fifth less processor time for a 10,000-row sheet), then lets go
  // of what it held. A file already there is read at once.
  if (!file_waiting() && !evaluate(ctx, "warmUpReader(2000)", "warm-up", error)) {
    std::fprintf(stderr, "The reader's warm-up failed: %s\n", error.c_str());
    return 3;
  }
  JSGarbageCollect(ctx);
  tell_progress();

  auto handed = pellorin::sheet_reader::receive_handed_file(0);
  if (!handed) return 0;  // called off: nothing to answer
  const std::string& kind = handed->kind;

  // The file, to one byte past the cap (a file that grew since it was looked at).
  std::vector<unsigned char> bytes;
  for (size_t next_report = 1 << 20;;) {
    if (bytes.size() > max_bytes) return answer("refused file_size " + std::to_string(max_bytes) + "\n");
    size_t at = bytes.size();
    bytes.resize(at + 65536);
    ssize_t n = ::read(handed->fd, bytes.data() + at, 65536);
    if (n < 0 && errno == EINTR) {
      bytes.resize(at);
      continue;
    }
    if (n < 0) return answer(std::string("error ") + std::strerror(errno) + "\n");
    bytes.resize(at + static_cast<size_t>(n));
    if (n == 0) break;
    if (bytes.size() >= next_report) {
      tell_progress();
      next_report += 1 << 20;
    }
  }
  ::close(handed->fd);

  // An .xlsx (or .xlsb) package needs no codepage tables; any other file is
  // read with them, as the whole bundle reads it: the tables, then SheetJS
  // told of them, as it takes them when they come before it.
  static constexpr unsigned char kZip[] = {0x50, 0x4b, 0x03, 0x04};
  const bool package = bytes.size() >= sizeof kZip && std::memcmp(bytes.data(), kZip, sizeof kZip) == 0;
  if (!package && (!evaluate(ctx, scripts->codepages().c_str(), "cpexcel.js", error) ||
                   !evaluate(ctx, "if (typeof cptable !== 'undefined') XLSX.set_cptable(cptable)", "codepages", error))) {
    std::fprintf(stderr, "The reader's scripts failed: %s\n", error.c_str());
    return 3;
  }
  // The engine keeps its own copy of what it ran.
  scripts.reset();
  tell_progress();

  JSValueRef exception = nullptr;
  JSObjectRef data = JSObjectMakeTypedArrayWithBytesNoCopy(
      ctx, kJSTypedArrayTypeUint8Array, bytes.data(), bytes.size(), nullptr, nullptr, &exception);
  JSStringRef function_name = JSStringCreateWithUTF8CString("firstSheetRows");
  JSValueRef function = JSObjectGetProperty(ctx, global, function_name, nullptr);
  JSStringRelease(function_name);
  JSStringRef kind_text = JSStringCreateWithUTF8CString(kind.c_str());
  JSValueRef args[] = {data, JSValueMakeString(ctx, kind_text), JSValueMakeNumber(ctx, max_rows)};
  JSStringRelease(kind_text);
  JSValueRef result = exception != nullptr ? nullptr
      : JSObjectCallAsFunction(ctx, JSValueToObject(ctx, function, nullptr), nullptr, 3, args, &exception);
  if (exception != nullptr) return answer("error " + value_text(ctx, exception) + "\n");
  // The process ends here: its memory goes back to the system as a whole.
  return answer(value_text(ctx, result));
}
