#pragma once
// The "os" plugin: facts about this system (architecture, family, type,
// platform, version, locale, executable extension). The host name is not
// offered: the permission table refuses it.

#include <optional>
#include <string>
#include <string_view>

#include "desktop/application.h"

namespace pellorin::desktop::plugins {

struct OsFacts {
  std::string arch;                   // "x86_64", "aarch64", ...
  std::string version;                // the distribution's VERSION_ID, else the kernel release
  std::optional<std::string> locale;  // BCP 47, "de-DE"
};

OsFacts read_os_facts();

// "de_DE.UTF-8" -> "de-DE", "sr_RS@latin" -> "sr-RS"; nothing for "", "C" and "POSIX".
std::optional<std::string> bcp47_locale(std::string_view posix);

// VERSION_ID of an os-release text, unquoted; nothing when absent.
std::optional<std::string> os_release_version(std::string_view os_release);

std::optional<dispatch::Answer> os_answer(const OsFacts& facts, std::string_view command);

Plugin os_plugin();

}  // namespace pellorin::desktop::plugins
