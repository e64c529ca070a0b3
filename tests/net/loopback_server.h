#pragma once
// A cpp-httplib server on a free port of 127.0.0.1, serving on its own thread
// from start() until it is destroyed. Handlers that hold a response open wait
// through hold(), which ends early once the server is being destroyed.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace pellorin::testing {

class LoopbackServer {
 public:
  httplib::Server server;
  std::atomic<bool> release{false};  // set first thing at tear-down

  LoopbackServer() = default;
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer() {
    release = true;
    server.stop();
    if (thread_.joinable()) thread_.join();
  }

  // Call once the handlers are in place.
  void start() {
    port_ = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // Waits in small slices until released or the limit has passed.
  void hold(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    using namespace std::chrono_literals;
    for (auto waited = 0ms; !release && waited < limit; waited += 10ms) std::this_thread::sleep_for(10ms);
  }

 private:
  int port_ = 0;
  std::thread thread_;
};

}  // namespace pellorin::testing
