#pragma once
// Where selected text can be read from on this desktop, besides the
// keystrokes and the clipboard of keyboard.h and clipboard.h:
// - the accessibility tree of the application that owns the window in front;
// - the record of selection owners (PRIMARY, the desktop's own record of the
//   last selection, and CLIPBOARD), with the server time of each change, so a
//   selection is only taken when it is newer than the press that made it;
// - a byte-for-byte snapshot of the clipboard, to put it back after a copy;
// - the window's class, which tells terminals apart.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/windows.h"

namespace pellorin::platform {

class AccessibleText {
 public:
  virtual ~AccessibleText() = default;
  // The selected text of the focused object inside the application of
  // process `pid`, the pieces of a multiple selection joined as they come.
  // Fails when there is no accessibility bus, no such application, no focused
  // object with text, or the search ran past `limit`.
  virtual Result<std::string> focused_selection(int64_t pid, std::chrono::milliseconds limit) = 0;
};

enum class Selection { Primary, Clipboard };

class SelectionOwners {
 public:
  virtual ~SelectionOwners() = default;
  // The server's time now; every owner change before it is known once this
  // answers.
  virtual Result<uint32_t> server_time() = 0;
  // Whether the owner of `selection` was set at or after `since` (server
  // time), waiting at most `limit` for such a change.
  virtual bool changed_since(Selection selection, uint32_t since, std::chrono::milliseconds limit) = 0;
  // The PRIMARY selection as text; none when its owner offers no text.
  virtual Result<std::optional<std::string>> primary_text() = 0;
};

// The clipboard's content in each form its owner offered it: (target name,
// bytes). Empty when the clipboard had no owner.
struct ClipboardSnapshot {
  std::vector<std::pair<std::string, std::string>> forms;
  bool operator==(const ClipboardSnapshot&) const = default;
};

class ClipboardStore {
 public:
  virtual ~ClipboardStore() = default;
  // The names of the forms the clipboard's owner offers; empty without owner.
  virtual Result<std::vector<std::string>> targets(std::chrono::milliseconds limit) = 0;
  // One form's bytes; fails past `limit` or when the owner refuses it.
  virtual Result<std::string> read(const std::string& target, std::chrono::milliseconds limit) = 0;
  // Takes the clipboard and serves the snapshot's forms as they were; an empty
  // snapshot leaves the clipboard without owner.
  virtual Result<void> restore(const ClipboardSnapshot& snapshot) = 0;
};

struct WindowClass {
  std::string instance;  // first part of WM_CLASS ("xterm")
  std::string name;      // second part ("XTerm")
};

class WindowClasses {
 public:
  virtual ~WindowClasses() = default;
  virtual std::optional<WindowClass> window_class(WindowId window) = 0;
};

}  // namespace pellorin::platform
