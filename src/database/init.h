#pragma once
// Opening the database at start-up: the directory, the pool (with one retry that
// creates a missing file), the schema and the guest step, in that order.
//
// Lines written, each ending with a line feed, in this order:
//   out  "Attempting to create database at: {path}"
//   out  "Creating directory: {parent}"
//   err  "Failed to create database directory: {e}"       (then the call fails)
//   out  "Database URL: sqlite:{path}"
//   out  "Successfully connected to database"             (first attempt opened)
//   err  "Failed to connect to database: {e1}"            (first attempt failed)
//   err  "Failed to create database file: {e}"            (the retry goes on anyway)
//   err  "Second connection attempt failed: {e2}"         (then the call fails)
//   out  "Created guest user and guide phrases"           (first start only)
// Failures: "error communicating with database: Failed to create database
// directory: {e}", or the database error of the failing attempt or statement.

#include <iostream>
#include <ostream>
#include <string>

#include "common/result.h"
#include "database/database.h"

namespace pellorin::database {

struct InitOptions {
  PoolLimits limits;
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;
};

Result<Database> init_database(const std::string& path);
Result<Database> init_database(const std::string& path, const InitOptions& options);

}  // namespace pellorin::database
