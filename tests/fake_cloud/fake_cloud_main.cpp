// fake-cloud --port N [--callback-port M]: the fake cloud service on
// 127.0.0.1 for end-to-end and front-end tests. Prints "fake-cloud listening on
// 127.0.0.1:{port}" and then the port alone on a line, and serves until stdin
// closes or the process is ended.

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "fake_cloud/fake_cloud.h"

int main(int argc, char** argv) {
  pellorin::fake_cloud::FakeCloud::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--port" || arg == "--callback-port") && i + 1 < argc) {
      int value = std::atoi(argv[++i]);
      (arg == "--port" ? options.port : options.callback_port) = value;
    } else {
      std::fprintf(stderr, "usage: fake-cloud [--port N] [--callback-port M]\n");
      return 2;
    }
  }
  pellorin::fake_cloud::FakeCloud cloud(options);
  std::cout << "fake-cloud listening on 127.0.0.1:" << cloud.port() << "\n" << cloud.port() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
