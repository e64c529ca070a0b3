#pragma once
// Identifiers of new rows: UUID version 4 as 36 characters of hyphenated
// lower-case text, made from 16 random bytes of the operating system
// (getrandom(2), drawn a page at a time), or of a random source a test
// installs.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace pellorin::records {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void fill(std::span<uint8_t> bytes) = 0;
};
// Installs `source` (not owned; nullptr restores the operating system's).
void set_random_source(RandomSource* source);

// The version and variant bits are set over the 16 bytes.
std::string uuid_v4_from_bytes(std::array<uint8_t, 16> bytes);
std::string new_uuid_v4();

}  // namespace pellorin::records
