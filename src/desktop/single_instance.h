#pragma once
// One running instance per user: a lock file and a Unix socket named after the
// identifier, in $XDG_RUNTIME_DIR or, where that is unset, in /tmp/pellorin-$UID
// (created 0700 and checked to be ours). A second start hands its working
// directory and arguments to the running instance over the socket.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

namespace pellorin::desktop {

struct SecondStart {
  std::vector<std::string> args;
  std::string cwd;
};

// The private folder for the lock, the socket and other runtime files; created
// when missing. Fails when it exists but is not a folder owned by us and closed
// to others.
Result<std::string> runtime_directory();

class SingleInstance {
 public:
  enum class Outcome { Primary, HandedOver };

  // Primary: this process is the instance and `on_second_start` is called (on a
  // thread of the listener's own) for each later start. HandedOver: a running
  // instance took the arguments; the caller exits 0. Fails when the lock is held
  // and no instance answers within `patience`.
  static Result<Outcome> acquire(const std::string& dir, const std::string& identifier, const SecondStart& self,
                                 std::function<void(SecondStart)> on_second_start,
                                 std::chrono::milliseconds patience = std::chrono::milliseconds(2000));

  // Stops listening (tests); the lock goes with the process.
  static void release();
};

}  // namespace pellorin::desktop
