#pragma once
// The "dialog" plugin: GTK's file chooser for open and save, and message
// dialogs for message, ask and confirm. Every dialog is modal and transient for
// "main" (an always-on-top main window would otherwise hide it) and answers when
// the user closes it. Chosen paths join PickedPaths, the only paths that the fs
// plugin reaches.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/application.h"
#include "desktop/plugins/picked_paths.h"

namespace pellorin::desktop::plugins {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for any
};

struct FileDialogOptions {
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
  bool multiple = false;
  bool directory = false;
};

// `options` of the call, absent meaning all defaults.
Result<FileDialogOptions> read_file_dialog_options(const dispatch::CallArgs& args);

// A glob that matches the extension in any letter case: "xlsx" -> "*.[xX][lL][sS][xX]".
std::string extension_pattern(const std::string& extension);

// A saved name typed without an extension gets the selected filter's first one.
std::string with_filter_extension(const std::string& path, const FileFilter* selected);

Plugin dialog_plugin(std::shared_ptr<PickedPaths> picked);

}  // namespace pellorin::desktop::plugins
