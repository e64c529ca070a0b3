#pragma once
// Signature checks in minisign's format with libsodium: Ed25519 over the file
// itself (the legacy "Ed" form) or over its BLAKE2b-512 hash (the pre-hashed
// "ED" form), and the global signature over the signature and its trusted
// comment.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace pellorin::updater {

struct PublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<uint8_t, 64> global_signature{};
};

// The public key setting: base64 of the two-line text of a minisign public key
// file ("untrusted comment: ..." and the key line).
Result<PublicKey> parse_public_key_setting(std::string_view setting);
// The key line's text form (the two-line file, or only its base64 line).
Result<PublicKey> parse_public_key_text(std::string_view text);

// A signature as the manifest carries it: the text of a minisign signature file,
// either as it stands or base64-encoded.
Result<Signature> parse_signature(std::string_view text);

// Checks the file against the signature and the key: the key id, the file's
// signature and the global signature. Reads the file once.
Result<void> verify_file(const std::filesystem::path& file, const Signature& signature, const PublicKey& key);

}  // namespace pellorin::updater
