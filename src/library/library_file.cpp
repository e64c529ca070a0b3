#include "library/library_file.h"

#include "common/local_file.h"
#include "records/utf8.h"

namespace pellorin::library {

Result<std::string> read_regular_file(const std::string& path) {
  return pellorin::read_regular_file(path, FileCap{kMaxLibraryFileBytes, kLibraryFileTooLargeText});
}

Result<void> check_utf8(std::string_view bytes) {
  if (!records::is_valid_utf8(bytes)) return fail("stream did not contain valid UTF-8");
  return ok();
}

}  // namespace pellorin::library
