#include "desktop/plugins/fs.h"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "common/local_file.h"
#include "common/replace_file.h"
#include "desktop/plugins/answer.h"
#include "records/backup_file.h"
#include "records/json_value.h"
#include "records/utf8.h"
#include "sheet_reader/sheet_rows.h"

namespace pellorin::desktop::plugins {

namespace {

std::string os_error(const std::string& what, int err) {
  return what + ": " + std::strerror(err) + " (os error " + std::to_string(err) + ")";
}

// The read's own text for a file past options.maxBytes, put in the words of
// read_whole_file.
constexpr std::string_view kPastMaxBytes = "the file is larger than the bytes asked for";

// options.maxBytes of a read: absent or null for no cap, else a whole number.
Result<std::optional<uint64_t>> max_bytes_option(const dispatch::CallArgs& args) {
  const json::Value* options = args.object().find("options");
  const json::Value* v = options != nullptr && options->is_object() ? options->find("maxBytes") : nullptr;
  if (v == nullptr || v->is_null()) return std::optional<uint64_t>();
  if (!v->is_uint()) return args.wrap("options", "maxBytes is not a whole number of bytes");
  return std::optional<uint64_t>(v->as_uint());
}

bool option_flag(const dispatch::CallArgs& args, std::string_view name) {
  const json::Value* options = args.object().find("options");
  const json::Value* v = options != nullptr ? options->find(name) : nullptr;
  return v != nullptr && v->is_bool() && v->as_bool();
}

Result<std::string> picked_path(const PickedPaths& picked, const dispatch::CallArgs& args) {
  PELLORIN_TRY(std::string path, args.text("path"));
  PELLORIN_TRY_VOID(check_path_text(path));
  if (!picked.contains(path))
    return fail("Not allowed to reach " + path + ": only files chosen in a file dialog can be read or written");
  return path;
}

Result<json::Value> read_dir(const std::string& path) {
  std::error_code ec;
  json::Array out;
  for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    auto status = it->symlink_status(e2);
    json::Object entry;
    entry["name"] = json::Value(it->path().filename().string());
    entry["isDirectory"] = json::Value(it->is_directory(e2));
    entry["isFile"] = json::Value(it->is_regular_file(e2));
    entry["isSymlink"] = json::Value(std::filesystem::is_symlink(status));
    out.emplace_back(std::move(entry));
  }
  if (ec) return fail("Failed to read the folder " + path + ": " + ec.message());
  return json::Value(std::move(out));
}

Result<uint64_t> whole_number(const dispatch::CallArgs& args, std::string_view key) {
  PELLORIN_TRY(const json::Value* v, args.required(key));
  if (!v->is_uint()) return args.wrap(key, "invalid type: " + json::describe(*v) + ", expected a whole number");
  return v->as_uint();
}

// {"backup": its number, "problem": null or {"key", "index"}, "categories",
// "groups": the entries, "phrases": how many}.
dispatch::Answer backup_answer(uint64_t id, const records::BackupFile& file) {
  std::string out = "{\"backup\":" + std::to_string(id) + ",\"problem\":";
  if (const auto& problem = file.problem()) {
    out += "{\"key\":";
    json::write_string(problem->key, out);
    if (problem->index) out += ",\"index\":" + std::to_string(*problem->index);
    out += '}';
  } else {
    out += "null";
  }
  out += ",\"categories\":" + file.categories_json() + ",\"groups\":" + file.groups_json() +
         ",\"phrases\":" + std::to_string(file.phrase_count()) + '}';
  return out;
}

}  // namespace

Result<void> write_file_atomically(const std::string& path, std::string_view bytes) {
  auto written = pellorin::write_file_replacing(path, bytes);
  if (!written.ok()) return fail("Failed to write " + path + ": " + written.error());
  return ok();
}

Result<std::string> read_whole_file(const std::string& path, std::optional<uint64_t> max_bytes) {
  auto bytes = pellorin::read_regular_file(path, FileCap{max_bytes.value_or(UINT64_MAX), kPastMaxBytes});
  if (bytes.ok()) return bytes;
  if (bytes.error() == kPastMaxBytes)
    return fail("Failed to read " + path + ": the file is larger than " + std::to_string(*max_bytes) + " bytes");
  return fail("Failed to read " + path + ": " + bytes.error());
}

Result<std::string> decode_text_file(const std::string& path, std::string bytes) {
  if (std::string_view(bytes).starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  if (!records::is_valid_utf8(bytes)) return fail("Failed to read " + path + ": the file is not valid UTF-8 text");
  return bytes;
}

Result<std::string> decode_base64(std::string_view text) {
  auto is_alpha = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
  };
  bool valid = text.size() % 4 == 0;
  for (size_t i = 0; valid && i < text.size(); ++i) {
    bool pad_place = i + 2 >= text.size() && text[i] == '=' && (i + 1 == text.size() || text[i + 1] == '=');
    valid = is_alpha(text[i]) || pad_place;
  }
  if (!valid) return fail("The data is not base64 text");
  if (text.empty()) return std::string();
  std::string owned(text);
  gsize len = 0;
  guchar* raw = g_base64_decode(owned.c_str(), &len);
  std::string out(reinterpret_cast<const char*>(raw), len);
  g_free(raw);
  return out;
}

std::string encode_base64(std::string_view bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out = text;
  g_free(text);
  return out;
}

void fs_command(const PickedPaths& picked, const PluginCall& call, dispatch::Reply reply) {
  const std::string& c = call.command;
  const auto& a = call.args;
  if (c == "read_file" || c == "read_text_file") {
    auto path = picked_path(picked, a);
    if (!path.ok()) return reply(path.failure());
    auto max_bytes = max_bytes_option(a);
    if (!max_bytes.ok()) return reply(max_bytes.failure());
    auto bytes = read_whole_file(*path, *max_bytes);
    if (!bytes.ok()) return reply(bytes.failure());
    if (c == "read_file") return reply(answer_text(encode_base64(*bytes)));
    auto text = decode_text_file(*path, std::move(bytes).value());
    if (!text.ok()) return reply(text.failure());
    return reply(answer_text(*text));
  }
  if (c == "read_sheet_rows") {
    // The sheet is read by a process of its own, confined; only its rows come
    // back. The watcher forks it on a thread of its own that lives as long as
    // the program, so this worker thread's end never ends the read.
    auto path = picked_path(picked, a);
    if (!path.ok()) return reply(path.failure());
    auto rows = sheet_reader::read_sheet_rows(*path, sheet_reader::reader_beside_program(),
                                              platform::system_process_watcher());
    if (!rows.ok()) return reply(rows.failure());
    return reply(sheet_reader::answer_json(*rows));
  }
  if (c == "warm_sheet_reader") {
    // While the open dialog shows: the reader makes itself ready for the
    // sheet the user may pick (the one reader: nothing when one runs).
    sheet_reader::warm_sheet_reader(sheet_reader::reader_beside_program(), platform::system_process_watcher());
    return reply(std::string("null"));
  }
  if (c == "end_warm_sheet_reader") {
    sheet_reader::end_warm_sheet_reader();
    return reply(std::string("null"));
  }
  if (c == "read_backup") {
    // Read, checked and taken apart here: the page receives the entries, the
    // phrases a batch at a time, never the whole file.
    auto path = picked_path(picked, a);
    if (!path.ok()) return reply(path.failure());
    auto max_bytes = max_bytes_option(a);
    if (!max_bytes.ok()) return reply(max_bytes.failure());
    auto bytes = read_whole_file(*path, *max_bytes);
    if (!bytes.ok()) return reply(bytes.failure());
    auto text = decode_text_file(*path, std::move(bytes).value());
    if (!text.ok()) return reply(text.failure());
    auto file = records::BackupFile::read(std::move(text).value());
    if (!file.ok()) return reply(fail("Failed to read " + *path + ": " + file.error()));
    auto shared = std::make_shared<const records::BackupFile>(std::move(file).value());
    const uint64_t id = records::open_backup().open(shared);
    return reply(backup_answer(id, *shared));
  }
  if (c == "read_backup_phrases") {
    auto id = whole_number(a, "backup");
    if (!id.ok()) return reply(id.failure());
    auto start = whole_number(a, "start");
    if (!start.ok()) return reply(start.failure());
    auto count = whole_number(a, "count");
    if (!count.ok()) return reply(count.failure());
    auto file = records::open_backup().find(*id);
    if (!file) return reply(fail(std::string(records::kBackupGone)));
    return reply(file->phrases_json(*start, *count));
  }
  if (c == "close_backup") {
    auto id = whole_number(a, "backup");
    if (!id.ok()) return reply(id.failure());
    records::open_backup().close(*id);
    return reply(std::string("null"));
  }
  if (c == "write_file" || c == "write_text_file") {
    auto path = picked_path(picked, a);
    if (!path.ok()) return reply(path.failure());
    auto data = a.text("data");
    if (!data.ok()) return reply(data.failure());
    if (c == "write_text_file") return reply(answer(write_file_atomically(*path, *data)));
    auto bytes = decode_base64(*data);
    if (!bytes.ok()) return reply(a.wrap("data", bytes.error()));
    return reply(answer(write_file_atomically(*path, *bytes)));
  }
  if (c == "exists") {
    auto path = picked_path(picked, a);
    if (!path.ok()) return reply(path.failure());
    struct stat st {};
    if (::lstat(path->c_str(), &st) == 0) return reply(std::string("true"));
    if (errno == ENOENT || errno == ENOTDIR) return reply(std::string("false"));
    return reply(fail(os_error("Failed to look at " + *path, errno)));
  }
  if (c == "mkdir") {
    auto path = picked_path(picked, a);
    if (!path.ok()) return reply(path.failure());
    std::error_code ec;
    if (option_flag(a, "recursive")) std::filesystem::create_directories(*path, ec);
    else std::filesystem::create_directory(*path, ec);
    if (ec) return reply(fail("Failed to create the folder " + *path + ": " + ec.message()));
    return reply(std::string("null"));
  }
  if (c == "remove") {
    auto path = picked_path(picked, a);
    if (!path.ok()) return reply(path.failure());
    std::error_code ec;
    if (option_flag(a, "recursive")) std::filesystem::remove_all(*path, ec);
    else if (!std::filesystem::remove(*path, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (ec) return reply(fail("Failed to remove " + *path + ": " + ec.message()));
    return reply(std::string("null"));
  }
  if (c == "read_dir") {
    auto path = picked_path(picked, a);
    if (!path.ok()) return reply(path.failure());
    return reply(answer(read_dir(*path)));
  }
  // File handles and line readers: granted, but nothing in the program uses them.
  if (c == "create" || c == "open" || c == "read" || c == "write" || c == "read_text_file_lines" ||
      c == "read_text_file_lines_next")
    return reply(not_supported(call.name));
  reply(fail(dispatch::command_not_found_text(call.name)));
}

Plugin fs_plugin(std::shared_ptr<PickedPaths> picked) {
  return Plugin{"fs", nullptr,
                [picked](Application& app, PluginCall call, dispatch::Reply reply) {
                  app.runtime().spawn([picked, call = std::move(call), reply = std::move(reply)] {
                    fs_command(*picked, call, reply);
                  });
                },
                nullptr};
}

}  // namespace pellorin::desktop::plugins
