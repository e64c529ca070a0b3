// Figures of the sync exchange and of the sign-in callback server:
//   1. a push of 10,000 phrases in 200 groups, then a pull of them into a second
//      database, against the fake cloud: the run's time, the part the fake spent
//      handling the requests, and Pellorin's share (the rest);
//   2. 10,000 "/health" requests from 8 kept-alive connections to the callback
//      server: errors, time, and resident memory before and after.
// Nothing here judges the figures; it prints them.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>
#include <vector>

#include "auth_server/auth_server.h"
#include "sync_fixture.h"

using namespace pellorin;
using namespace pellorin::sync_test;
using Clock = std::chrono::steady_clock;

namespace {

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

void seed(LocalLibrary& local, int groups, int phrases) {
  auto tx = local.db().begin_write();
  if (!tx.ok()) throw std::runtime_error(tx.error());
  auto g = tx.value()->prepare(
      "INSERT INTO phrase_groups (id, user_id, name, color, category_id, sort_order, is_deleted, is_dirty, "
      "created_at, updated_at) VALUES (?, ?, ?, '#123456', NULL, ?, 0, 1, ?, ?)");
  auto p = tx.value()->prepare(
      "INSERT INTO phrases (id, user_id, text, title, group_id, sort_order, is_deleted, is_dirty, created_at, "
      "updated_at) VALUES (?, ?, ?, ?, ?, ?, 0, 1, ?, ?)");
  if (!g.ok() || !p.ok()) throw std::runtime_error("prepare failed");
  std::string created = stored(at(0)), updated = stored(at(1, 500));
  for (int i = 0; i < groups; ++i) {
    std::string id = "group-" + std::to_string(i), name = "Group " + std::to_string(i);
    (void)g.value().bind_all({id, local.user_id(), name, i, created, updated});
    (void)g.value().step();
    g.value().reset();
  }
  for (int i = 0; i < phrases; ++i) {
    std::string id = "phrase-" + std::to_string(i), group = "group-" + std::to_string(i % groups);
    std::string text = "Thank you for reaching out! Reply number " + std::to_string(i) +
                       " with a little more text, as canned replies go.";
    std::string title = "Reply " + std::to_string(i);
    (void)p.value().bind_all({id, local.user_id(), text, title, group, i / groups, created, updated});
    (void)p.value().step();
    p.value().reset();
  }
  { auto finalize_g = std::move(g.value()); auto finalize_p = std::move(p.value()); }
  if (auto c = tx.value().commit(); !c.ok()) throw std::runtime_error(c.error());
}

void report(const char* what, fake_cloud::FakeCloud& cloud, std::chrono::nanoseconds run) {
  auto fake = cloud.handling_time();
  auto own = run - fake;
  std::printf("%-34s run %9.1f ms   fake %9.1f ms   pellorin %9.1f ms   pellorin/fake %5.2f\n", what, ms(run),
              ms(fake), ms(own), fake.count() ? double(own.count()) / double(fake.count()) : 0.0);
}

void sync_figures() {
  fake_cloud::FakeCloud cloud;
  auto account = cloud.add_account("bench@example.com", "secret1");
  LocalLibrary first(account.id);
  LocalLibrary second(account.id);
  seed(first, 200, 10'000);

  // Quiet the runs' diagnostic lines (they hold every change) while timing.
  std::streambuf* out = std::cout.rdbuf();
  std::ostringstream sink;
  std::cout.rdbuf(sink.rdbuf());

  cloud.clear_requests();
  auto t0 = Clock::now();
  auto pushed = first.sync(cloud.api_base(), account.access_token);
  auto push_run = Clock::now() - t0;
  std::cout.rdbuf(out);
  if (!pushed.ok()) throw std::runtime_error(pushed.error());
  report("push of 10,000 phrases, 200 groups", cloud, push_run);

  std::cout.rdbuf(sink.rdbuf());
  cloud.clear_requests();
  t0 = Clock::now();
  auto pulled = second.sync(cloud.api_base(), account.access_token);
  auto pull_run = Clock::now() - t0;
  std::cout.rdbuf(out);
  if (!pulled.ok()) throw std::runtime_error(pulled.error());
  report("pull of 10,000 phrases, 200 groups", cloud, pull_run);
  std::printf("second library now holds %lld phrases\n",
              static_cast<long long>(second.count("SELECT COUNT(*) FROM phrases WHERE user_id = ?")));
}

void callback_server_load() {
  dispatch::FakeAppHandle app;
  auth_server::AuthServerOptions options;
  options.port = 0;
  auto server = auth_server::AuthServer::start(app, options);
  if (!server.ok()) throw std::runtime_error(server.error());
  int port = server.value()->port();
  constexpr int kConnections = 8, kPerConnection = 1250;

  auto round = [&](int per_connection) {
    std::atomic<int> errors{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < kConnections; ++c)
      threads.emplace_back([&] {
        httplib::Client client("127.0.0.1", port);
        client.set_keep_alive(true);
        for (int i = 0; i < per_connection; ++i) {
          auto res = client.Get("/health");
          if (!res || res->status != 200 || res->body.find("auth-callback-server") == std::string::npos) ++errors;
        }
      });
    for (auto& t : threads) t.join();
    return errors.load();
  };

  round(50);  // warm up the worker pool and the allocator
  long before = resident_kib();
  auto t0 = Clock::now();
  int errors = round(kPerConnection);
  auto took = Clock::now() - t0;
  long after = resident_kib();
  int errors_again = round(kPerConnection);
  long after_again = resident_kib();
  std::printf("callback server /health: %d requests from %d connections in %.1f ms, %d errors "
              "(second round: %d errors)\n",
              kConnections * kPerConnection, kConnections, ms(took), errors, errors_again);
  std::printf("resident memory: before %ld KiB, after %ld KiB, after a second round %ld KiB\n", before, after,
              after_again);
}

}  // namespace

int main() {
  try {
    sync_figures();
    callback_server_load();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sync_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
