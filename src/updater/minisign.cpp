#include "updater/minisign.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace pellorin::updater {
namespace {

// Whole-text base64 (the standard alphabet with padding); nothing may trail.
Result<std::vector<uint8_t>> base64_decode(std::string_view text, std::string_view what) {
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return fail(std::string(what) + " is not valid base64");
  out.resize(length);
  return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string key_id_text(const std::array<uint8_t, 8>& id) {
  // As minisign prints it: the little-endian 64-bit number in hexadecimal.
  std::string out;
  char digits[3];
  for (size_t i = id.size(); i-- > 0;) {
    std::snprintf(digits, sizeof digits, "%02X", id[i]);
    out += digits;
  }
  return out;
}

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

}  // namespace

Result<PublicKey> parse_public_key_text(std::string_view text) {
  auto lines = lines_of(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (!lines.empty() && starts_with(lines[0], untrusted_prefix)) lines.erase(lines.begin());
  if (lines.size() != 1) return fail("the update public key is not a minisign public key");
  PELLORIN_TRY(auto bytes, base64_decode(lines[0], "the update public key"));
  if (bytes.size() != 42 || bytes[0] != 'E' || bytes[1] != 'd')
    return fail("the update public key is not a minisign Ed25519 public key");
  PublicKey key;
  std::memcpy(key.key_id.data(), bytes.data() + 2, 8);
  std::memcpy(key.key.data(), bytes.data() + 10, 32);
  return key;
}

Result<PublicKey> parse_public_key_setting(std::string_view setting) {
  PELLORIN_TRY(auto text, base64_decode(setting, "the update public key setting"));
  return parse_public_key_text(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

Result<Signature> parse_signature(std::string_view text) {
  std::string decoded;
  if (!starts_with(text, untrusted_prefix)) {
    PELLORIN_TRY(auto bytes, base64_decode(text, "the update signature"));
    decoded.assign(bytes.begin(), bytes.end());
    text = decoded;
  }
  auto lines = lines_of(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() != 4 || !starts_with(lines[0], untrusted_prefix) || !starts_with(lines[2], trusted_prefix))
    return fail("the update signature is not a minisign signature");
  PELLORIN_TRY(auto sig, base64_decode(lines[1], "the update signature"));
  PELLORIN_TRY(auto global, base64_decode(lines[3], "the update signature's global signature"));
  if (sig.size() != 74 || global.size() != 64 || sig[0] != 'E' || (sig[1] != 'd' && sig[1] != 'D'))
    return fail("the update signature is not a minisign Ed25519 signature");
  Signature s;
  s.prehashed = sig[1] == 'D';
  std::memcpy(s.key_id.data(), sig.data() + 2, 8);
  std::memcpy(s.signature.data(), sig.data() + 10, 64);
  s.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  std::memcpy(s.global_signature.data(), global.data(), 64);
  return s;
}

Result<void> verify_file(const std::filesystem::path& file, const Signature& signature, const PublicKey& key) {
  if (!sodium_ready()) return fail("the signature library could not be initialised");
  if (signature.key_id != key.key_id)
    return fail("the update package is signed with another key (key id " + key_id_text(signature.key_id) +
                ", expected " + key_id_text(key.key_id) + ")");

  std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!in) return fail("cannot read the update package: " + std::string(std::strerror(errno)));
  std::vector<uint8_t> whole;  // the legacy form signs the file itself
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<uint8_t> buffer(1 << 16);
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0) {
    if (signature.prehashed)
      crypto_generichash_update(&state, buffer.data(), n);
    else
      whole.insert(whole.end(), buffer.begin(), buffer.begin() + n);
  }
  if (std::ferror(in.get())) return fail("cannot read the update package: " + std::string(std::strerror(errno)));

  bool good;
  if (signature.prehashed) {
    uint8_t hash[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, hash, sizeof hash);
    good = crypto_sign_verify_detached(signature.signature.data(), hash, sizeof hash, key.key.data()) == 0;
  } else {
    good = crypto_sign_verify_detached(signature.signature.data(), whole.data(), whole.size(), key.key.data()) == 0;
  }
  if (!good) return fail("the update package does not match its signature");

  std::vector<uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0)
    return fail("the trusted comment of the update signature is not signed by the update key");
  return ok();
}

}  // namespace pellorin::updater
