#pragma once
// The hash of the embedded asset table's perfect hash, shared by the build-time
// generator and the lookup: FNV-1a over the bytes, started from a seed.

#include <cstdint>
#include <string_view>

namespace pellorin::context {

constexpr uint64_t asset_hash(uint64_t seed, std::string_view key) {
  uint64_t h = 0xcbf29ce484222325ull ^ (seed * 0x9e3779b97f4a7c15ull);
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  h ^= h >> 29;
  return h;
}

}  // namespace pellorin::context
