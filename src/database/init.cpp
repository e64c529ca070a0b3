#include "database/init.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "database/errors.h"
#include "database/queries.h"
#include "database/schema.h"

namespace pellorin::database {
namespace {

// The path up to its last separator; "/" for a file in the root, "" for a bare name.
std::string parent_of(const std::string& path) {
  auto cut = path.find_last_of('/');
  if (cut == std::string::npos) return "";
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the directory and every missing ancestor, private to the user; an
// existing directory is fine. Tries the directory itself first and goes up only
// where a parent is missing. Answers the OS error text on failure.
Result<void> create_directories(const std::string& dir) {
  if (dir.empty()) return ok();
  if (::mkdir(dir.c_str(), 0700) == 0) return ok();
  int error = errno;
  if (error == ENOENT) {
    std::string parent = parent_of(dir);
    if (!parent.empty() && parent != dir) PELLORIN_TRY_VOID(create_directories(parent));
    if (::mkdir(dir.c_str(), 0700) == 0) return ok();
    error = errno;
  }
  if (is_directory(dir)) return ok();
  return fail(os_error_text(error));
}

// Creates the file if it does not exist; an existing file (or anything else of
// that name) is left untouched and is no failure of creating it.
Result<void> create_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 && errno == EEXIST) return ok();
  if (fd < 0) return fail(os_error_text(errno));
  ::close(fd);
  return ok();
}

}  // namespace

Result<Database> init_database(const std::string& path) { return init_database(path, InitOptions{}); }

Result<Database> init_database(const std::string& path, const InitOptions& options) {
  std::ostream& out = *options.out;
  std::ostream& err = *options.err;

  out << "Attempting to create database at: " << path << std::endl;
  std::string parent = parent_of(path);
  out << "Creating directory: " << parent << std::endl;
  if (auto made = create_directories(parent); !made.ok()) {
    std::string text = "Failed to create database directory: " + made.error();
    err << text << std::endl;
    return io_failure(text);
  }

  std::string url = "sqlite:" + path;
  out << "Database URL: " << url << std::endl;
  // The URL names the file as the text after "sqlite:".
  std::string file_name = url.substr(7);

  auto first = Database::open(file_name, options.limits);
  std::optional<Database> opened;
  if (first.ok()) {
    out << "Successfully connected to database" << std::endl;
    opened = std::move(first).value();
  } else {
    err << "Failed to connect to database: " << first.error() << std::endl;
    if (auto created = create_file(path); !created.ok())
      err << "Failed to create database file: " << created.error() << std::endl;
    auto second = Database::open(file_name, options.limits);
    if (!second.ok()) {
      err << "Second connection attempt failed: " << second.error() << std::endl;
      return second.failure();
    }
    opened = std::move(second).value();
  }

  Database db = std::move(*opened);
  auto prepared = create_schema(db);
  if (prepared.ok()) prepared = ensure_guest_user(db, out);
  if (!prepared.ok()) {
    db.close();
    return prepared.failure();
  }
  return db;
}

}  // namespace pellorin::database
