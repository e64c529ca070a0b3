#include "records/uuid.h"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pellorin::records {
namespace {

std::atomic<RandomSource*> g_source{nullptr};

void os_random(std::span<uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + done, bytes.size() - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Without random bytes no identifier can be made safely; this never happens
    // on a kernel that has getrandom(2) once it has booted.
    std::fputs("getrandom failed: no random bytes for a new identifier\n", stderr);
    std::abort();
  }
}

// The system's random bytes are drawn a page at a time: a batch of thousands
// of rows would otherwise make a system call per identifier, which costs more
// than the row's insert. Each thread keeps its own page; a forked child starts
// with an empty one, so that it never repeats its parent's identifiers.
constexpr size_t kPoolBytes = 4096;

struct RandomPool {
  std::array<uint8_t, kPoolBytes> bytes{};
  size_t used = kPoolBytes;
};

thread_local RandomPool t_pool;

void empty_pool_in_child() { t_pool.used = kPoolBytes; }

void pooled_random(std::span<uint8_t> out) {
  static const bool registered = (pthread_atfork(nullptr, nullptr, empty_pool_in_child) == 0);
  (void)registered;
  RandomPool& pool = t_pool;
  if (pool.used + out.size() > kPoolBytes) {
    os_random(pool.bytes);
    pool.used = 0;
  }
  std::memcpy(out.data(), pool.bytes.data() + pool.used, out.size());
  // What was handed out is not kept.
  std::memset(pool.bytes.data() + pool.used, 0, out.size());
  pool.used += out.size();
}

}  // namespace

void set_random_source(RandomSource* source) { g_source.store(source, std::memory_order_release); }

std::string uuid_v4_from_bytes(std::array<uint8_t, 16> b) {
  static constexpr char kHex[] = "0123456789abcdef";
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += kHex[b[i] >> 4];
    s += kHex[b[i] & 0xF];
  }
  return s;
}

std::string new_uuid_v4() {
  std::array<uint8_t, 16> bytes{};
  if (RandomSource* src = g_source.load(std::memory_order_acquire)) src->fill(bytes);
  else pooled_random(bytes);
  return uuid_v4_from_bytes(bytes);
}

}  // namespace pellorin::records
