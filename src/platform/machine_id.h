#pragma once
// The machine identifier the program shows to others (the cloud sync's device
// id): an application-specific UUID derived from the system's machine id, so
// that the raw id itself never leaves the machine. HMAC-SHA256, keyed by the
// 128-bit machine id, over the application identifier; the first 16 bytes of
// the digest form a version-4 UUID in lower-case hyphenated text. Plain file
// reading: /etc/machine-id, else /var/lib/dbus/machine-id.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellorin::platform {

inline constexpr std::string_view kMachineIdAppId = "org.quembrel.pellorin";

// The identifier, or nothing when neither file holds a machine id.
std::optional<std::string> machine_id();

// The same over the given files, tried in order; a file counts when it holds 32
// hex digits (surrounding white space allowed) that are not all zero.
std::optional<std::string> machine_id_from_files(const std::vector<std::string>& paths,
                                                 std::string_view app_id = kMachineIdAppId);

// The identifier for a raw id of 32 hex digits; nothing for any other text.
std::optional<std::string> app_specific_machine_id(std::string_view raw_hex,
                                                   std::string_view app_id = kMachineIdAppId);

// SHA-256 and HMAC-SHA256, as the derivation uses them.
std::array<uint8_t, 32> sha256(std::string_view data);
std::array<uint8_t, 32> hmac_sha256(std::string_view key, std::string_view data);

}  // namespace pellorin::platform
