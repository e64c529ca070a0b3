// A small program that updates itself: started with a manifest address and a
// public key setting, it prints its version, checks, and installs what it finds.
// Built twice, as version 1.0.0 and 2.0.0; the second is the update package.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "updater/updater.h"

using namespace pellorin::updater;

int main(int argc, char** argv) {
  std::printf("version %s\n", PELLORIN_TEST_APP_VERSION);
  if (argc < 4) return 0;

  // Stands in for the program's single-instance lock: held for the life of the
  // process image, let go on exec.
  const int lock = open(argv[3], O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  std::printf("%s\n", lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) == 0 ? "lock taken" : "lock busy");

  UpdaterConfig config;
  config.endpoint = argv[1];
  config.public_key = argv[2];
  config.current_version = PELLORIN_TEST_APP_VERSION;
  Updater updater(config);
  auto update = updater.check();
  if (!update.ok()) {
    std::printf("check failed: %s\n", update.error().c_str());
    return 1;
  }
  if (!update.value()) {
    std::printf("no update\n");
    return 0;
  }
  uint64_t received = 0;
  auto on_event = [&](const DownloadEvent& e) {
    if (e.kind == DownloadEvent::Kind::Started) std::printf("started %llu\n", (unsigned long long)e.content_length.value_or(0));
    if (e.kind == DownloadEvent::Kind::Progress) received += e.chunk_length;
    if (e.kind == DownloadEvent::Kind::Finished) std::printf("finished %llu\n", (unsigned long long)received);
  };
  // With a fifth argument, a second download from that address is under way,
  // its file written, when the install runs; the exec ends it.
  if (argc > 4) {
    Update other = **update;
    other.download_url = argv[4];
    auto started = std::make_shared<std::promise<void>>();
    std::thread([updater, other, started] {
      (void)updater.download(other, [started](const DownloadEvent& e) {
        if (e.kind == DownloadEvent::Kind::Started) started->set_value();
      });
    }).detach();
    started->get_future().wait();
    std::printf("second download under way\n");
  }
  InstallHooks hooks;
  hooks.before_exec = [] { std::printf("handing over\n"); };
  auto installed = updater.download_and_install(**update, on_event, hooks);
  std::printf("install failed: %s\n", installed.error().c_str());
  return 1;
}
