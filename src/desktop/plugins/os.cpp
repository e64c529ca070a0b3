#include "desktop/plugins/os.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "desktop/plugins/answer.h"

namespace pellorin::desktop::plugins {

std::optional<std::string> bcp47_locale(std::string_view posix) {
  std::string_view s = posix;
  if (auto at = s.find('@'); at != std::string_view::npos) s = s.substr(0, at);
  if (auto dot = s.find('.'); dot != std::string_view::npos) s = s.substr(0, dot);
  if (s.empty() || s == "C" || s == "POSIX") return std::nullopt;
  std::string out(s);
  for (char& c : out)
    if (c == '_') c = '-';
  return out;
}

std::optional<std::string> os_release_version(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("VERSION_ID=")) continue;
    std::string v = line.substr(11);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    if (v.empty()) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

OsFacts read_os_facts() {
  OsFacts f;
  struct utsname u {};
  if (uname(&u) == 0) {
    f.arch = u.machine;
    f.version = u.release;
  }
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path);
    if (!in) continue;
    std::stringstream text;
    text << in.rdbuf();
    if (auto v = os_release_version(text.str())) f.version = *v;
    break;
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') continue;
    f.locale = bcp47_locale(v);
    break;
  }
  return f;
}

std::optional<dispatch::Answer> os_answer(const OsFacts& facts, std::string_view command) {
  if (command == "arch") return answer_text(facts.arch);
  if (command == "exe_extension") return answer_text("");
  if (command == "family") return answer_text("unix");
  if (command == "os_type" || command == "platform") return answer_text("linux");
  if (command == "version") return answer_text(facts.version);
  if (command == "locale") return answer_optional_text(facts.locale);
  return std::nullopt;
}

Plugin os_plugin() {
  auto facts = std::make_shared<OsFacts>(read_os_facts());
  return Plugin{"os", nullptr,
                [facts](Application&, PluginCall call, dispatch::Reply reply) {
                  auto a = os_answer(*facts, call.command);
                  reply(a ? std::move(*a) : dispatch::Answer(fail(dispatch::command_not_found_text(call.name))));
                },
                nullptr};
}

}  // namespace pellorin::desktop::plugins
