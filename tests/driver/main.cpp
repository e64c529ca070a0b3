// pellorin-invoke DATABASE_PATH: the commands of the program, headless, one JSON
// call per line on standard input, one answer line per call on standard output
// (see call_line.h). End-to-end command tests and benchmarks drive it.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "call_line.h"
#include "database/init.h"
#include "driver_commands.h"
#include "headless_app_handle.h"

int main(int argc, char** argv) {
  using namespace pellorin;
  if (argc != 2) {
    std::cerr << "usage: pellorin-invoke DATABASE_PATH\n";
    return 2;
  }
  auto db = database::init_database(argv[1]);
  if (!db.ok()) {
    std::cerr << "Failed to initialize database: " << db.error() << std::endl;
    return 101;
  }

  driver::HeadlessAppHandle app;
  app.state().manage(std::make_shared<database::Database>(std::move(db).value()));
  dispatch::CommandTable table;
  driver::register_driver_commands(table);
  dispatch::TaskRuntime runtime(std::max(1u, std::thread::hardware_concurrency()));
  dispatch::Dispatcher dispatcher(table, app, runtime);

  // C's getline: std::getline on a std::cin tied to stdio reads a line of
  // megabytes one getc and ungetc at a time.
  char* buffer = nullptr;
  size_t capacity = 0;
  for (ssize_t n; (n = ::getline(&buffer, &capacity, stdin)) >= 0;) {
    std::string_view line(buffer, size_t(n));
    if (line.ends_with('\n')) line.remove_suffix(1);
    driver::write_answer_line(dispatcher, line, std::cout);
    std::cout << std::endl;
  }
  std::free(buffer);
  runtime.shutdown();
  return 0;
}
