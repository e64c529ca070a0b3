#pragma once
// The front end's permission table: which framework and plugin commands
// ("plugin:<plugin>|<command>") the page may call, with their scopes. Built
// from literal data in its final form; nothing is resolved at run time.
// Application commands (plain names) are not looked up at all.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "records/json_value.h"

namespace pellorin::context {

// One time that a permission of the capability reaches a command.
struct Grant {
  bool local = true;                 // admits the application's own pages only
  std::string_view window_pattern;   // "main"
  std::optional<int> scope;          // command scope number
};

struct PermissionEntry {
  std::string_view key;  // "plugin:window|hide"
  std::span<const Grant> grants;
};

struct Scope {
  json::Array allow;
  json::Array deny;
};

// Who is calling: the window's label and whether the page is one of the
// application's own (pellorin://localhost).
struct Caller {
  std::string_view window_label;
  bool local_page = false;
};

class PermissionTable {
 public:
  // The table of the capability "main-capability", sorted by key.
  static const PermissionTable& instance();

  std::span<const PermissionEntry> entries() const { return entries_; }
  std::size_t grant_count() const;
  const PermissionEntry* find(std::string_view key) const;

  // The check made for every call before it reaches a command. Plain names pass
  // with no grants; a plugin name passes with the grants that admit the caller,
  // or fails with "Command {command} not allowed by ACL".
  Result<std::vector<const Grant*>> check(std::string_view command, const Caller& caller) const;

  // Command scopes by number (1 to 5) and global scopes by plugin name.
  const Scope* command_scope(int number) const;
  const Scope* global_scope(std::string_view plugin) const;

 private:
  PermissionTable();
  std::span<const PermissionEntry> entries_;
  std::vector<Scope> command_scopes_;  // index number - 1
  std::vector<std::pair<std::string, Scope>> global_scopes_;
};

std::string acl_refusal_text(std::string_view command);

// Window-label patterns: '*' matches any run of characters, everything else itself.
bool label_matches(std::string_view pattern, std::string_view label);

}  // namespace pellorin::context
