#include "library/library_file.h"

#include "common/local_file.h"
#include "records/utf8.h"

namespace pellorin::library {

Result<std::string> read_regular_file(const std::string& path) {
  return pellorin::read_regular_file(path, FileCap{kMaxLibraryFileBytes, kLibraryFileTooLargeText});
}

std::string relative_path_text(const std::string& path) { return relative_path_refused_text(path); }

Result<void> check_absolute_path(const std::string& path) { return check_absolute_path_text(path); }

Result<void> check_utf8(std::string_view bytes) {
  if (!records::is_valid_utf8(bytes)) return fail("stream did not contain valid UTF-8");
  return ok();
}

}  // namespace pellorin::library
