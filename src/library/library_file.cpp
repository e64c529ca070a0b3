#include "library/library_file.h"

#include "common/local_file.h"
#include "records/utf8.h"

namespace pellorin::library {

Result<std::string> read_regular_file(const std::string& path) {
  return pellorin::read_regular_file(path, FileCap{kMaxLibraryFileBytes, kLibraryFileTooLargeText});
}

std::string relative_path_text(const std::string& path) {
  return "The file path must be absolute (begin with /), since a relative one would depend on the program's "
         "working folder: " + path;
}

Result<void> check_absolute_path(const std::string& path) {
  if (path.empty() || path.front() != '/') return fail(relative_path_text(path));
  return ok();
}

Result<void> check_utf8(std::string_view bytes) {
  if (!records::is_valid_utf8(bytes)) return fail("stream did not contain valid UTF-8");
  return ok();
}

}  // namespace pellorin::library
