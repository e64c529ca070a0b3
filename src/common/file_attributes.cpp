#include "common/file_attributes.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

namespace pellorin {
namespace {

// Errors that mean "not for this caller or this file system", not a failure.
bool not_allowed_here(int e) { return e == ENOTSUP || e == EPERM || e == EACCES; }

// A call of the flistxattr/fgetxattr kind: asked for its size first, then
// filled; a value that grew in between is asked for again. Answers the errno,
// 0 on success.
template <class Call>
int read_sized(std::string& out, Call call) {
  for (;;) {
    ssize_t size = call(nullptr, 0);
    if (size < 0) return errno;
    out.resize(static_cast<size_t>(size));
    ssize_t got = call(out.data(), out.size());
    if (got >= 0) {
      out.resize(static_cast<size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
}

// The names of the extended attributes of `fd`; none where the file system
// keeps none.
int attribute_names(int fd, std::vector<std::string>& names) {
  std::string list;
  int e = read_sized(list, [fd](char* buffer, size_t size) { return ::flistxattr(fd, buffer, size); });
  if (not_allowed_here(e)) return 0;
  if (e != 0) return e;
  for (size_t start = 0; start < list.size();) {
    size_t end = list.find('\0', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) names.emplace_back(list, start, end - start);
    start = end + 1;
  }
  return 0;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

mode_t mode_after_write(mode_t mode) {
  mode &= ~S_ISUID;
  if (mode & S_IXGRP) mode &= ~S_ISGID;
  return mode;
}

int copy_file_attributes(int from, const struct stat& from_status, int to) {
  if (from_status.st_uid != ::geteuid() || from_status.st_gid != ::getegid()) {
    // Keeps the owner where the caller may (as root); otherwise the new file
    // is the caller's, as any file the caller writes anew.
    (void)!::fchown(to, from_status.st_uid, from_status.st_gid);
  }
  // After the owner, which may clear set-id bits, and before the ACL, which
  // sets the group bits from its mask.
  if (::fchmod(to, mode_after_write(from_status.st_mode) & 07777) != 0) return errno;

  std::vector<std::string> names;
  if (from >= 0) {
    if (int e = attribute_names(from, names)) return e;
  }
  for (const auto& name : names) {
    if (name == "security.capability") continue;
    std::string value;
    int e = read_sized(value, [&](char* buffer, size_t size) { return ::fgetxattr(from, name.c_str(), buffer, size); });
    // Removed meanwhile, or one the caller may not read (the user attributes
    // of a file it may write but not read): the new file goes without it.
    if (e == ENODATA || not_allowed_here(e)) continue;
    if (e != 0) return e;
    if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0 && !not_allowed_here(errno)) return errno;
  }
  std::vector<std::string> inherited;
  if (int e = attribute_names(to, inherited)) return e;
  for (const auto& name : inherited) {
    // The security label is the system's to give.
    if (starts_with(name, "security.") || std::find(names.begin(), names.end(), name) != names.end()) continue;
    if (::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA && !not_allowed_here(errno)) return errno;
  }
  return 0;
}

}  // namespace pellorin
