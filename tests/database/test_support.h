#pragma once
// Small helpers of the database tests: a private temporary directory, quiet
// start-up options and one-value queries.

#include <cstdint>
#include <sstream>
#include <string>

#include "database/database.h"
#include "database/init.h"

namespace pellorin::database::testing {

// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Start-up options that collect the diagnostic lines instead of printing them.
struct QuietInit {
  std::ostringstream out;
  std::ostringstream err;
  InitOptions options(PoolLimits limits = {}) {
    InitOptions o;
    o.limits = limits;
    o.out = &out;
    o.err = &err;
    return o;
  }
};

// Opens the pool on the file at `path`, making an empty file there first when
// there is none (the pool itself never creates one).
Result<Database> open_file(const std::string& path, PoolLimits limits = {});

// The integer in the first column of the first row; the test fails on an error.
int64_t scalar(const Database& db, std::string_view sql, Params params = {});
std::string text_scalar(const Database& db, std::string_view sql, Params params = {});

// Every table, column, key and index, in creation order, as plain lines.
std::string dump_schema(const Database& db);

std::string read_file(const std::string& path);

}  // namespace pellorin::database::testing
