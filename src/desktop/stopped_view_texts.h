#pragma once
// The texts of the panel that the window shows once its web view is given up
// (stopped_view.h). The page's message tables are gone with the page, so the
// panel carries its own texts in the program's five languages, chosen by the
// user's locale.

#include <string>
#include <string_view>

namespace pellorin::desktop {

struct StoppedViewTexts {
  std::string title;
  std::string body;
  std::string restart;
  std::string quit;
};

// The texts for a POSIX locale name ("zh_TW.UTF-8", "ja_JP", "C"): Simplified
// or Traditional Chinese, Japanese, Korean, or English for every other.
StoppedViewTexts stopped_view_texts(std::string_view posix_locale);
// The locale of the user's messages: the first of LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG that is set (LANGUAGE's first entry).
std::string messages_locale();

}  // namespace pellorin::desktop
