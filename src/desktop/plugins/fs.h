#pragma once
// The "fs" plugin: reading and writing the files that the user picked in an open
// or save dialog during this session (PickedPaths), and nothing else. Bytes
// travel over the bridge as base64 text; text files are UTF-8. A spreadsheet
// is read by the sheet reader's process (read_sheet_rows), which answers its
// first sheet's rows, or the limit it was refused at; the page may have the
// reader started while its open dialog shows (warm_sheet_reader, and
// end_warm_sheet_reader when no sheet was picked).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/application.h"
#include "desktop/plugins/picked_paths.h"

namespace pellorin::desktop::plugins {

// The whole file, written by the rules of pellorin::write_file_replacing (a
// temporary file made exclusively beside the target and renamed over it, links
// followed, the file rewritten in place where a rename would not keep it what it
// was); failures read "Failed to write <path>: " and the system's text.
Result<void> write_file_atomically(const std::string& path, std::string_view bytes);

// The whole file; with `max_bytes`, a file larger than that fails before a
// byte of it is read (as does one that grows past it while it is read), with
// "Failed to read <path>: the file is larger than <max_bytes> bytes".
Result<std::string> read_whole_file(const std::string& path, std::optional<uint64_t> max_bytes = std::nullopt);

// A text file's contents: a leading byte-order mark dropped; invalid UTF-8 refused.
Result<std::string> decode_text_file(const std::string& path, std::string bytes);

// Strict base64 (RFC 4648 alphabet, '=' padding, no white space).
Result<std::string> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);

// One fs command, on the calling thread.
void fs_command(const PickedPaths& picked, const PluginCall& call, dispatch::Reply reply);

Plugin fs_plugin(std::shared_ptr<PickedPaths> picked);

}  // namespace pellorin::desktop::plugins
