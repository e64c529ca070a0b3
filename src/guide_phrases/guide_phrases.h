#pragma once
// The built-in guide content: five lists of 13 short phrases that explain the
// program, seeded into the guest's library on the first start. Plain data.

#include <optional>
#include <span>
#include <string_view>

namespace pellorin::guide_phrases {

struct GuidePhrase {
  std::string_view title;                        // may be empty, never absent
  std::string_view text;
  std::string_view group;                        // name of the group it goes into
  std::optional<std::string_view> title_color;   // e.g. "#00D084"
};

std::span<const GuidePhrase> guide_phrases_zh_cn();
std::span<const GuidePhrase> guide_phrases_en();
std::span<const GuidePhrase> guide_phrases_zh_tw();
std::span<const GuidePhrase> guide_phrases_ko();
std::span<const GuidePhrase> guide_phrases_ja();

struct GuideList {
  std::string_view language;  // "zh-CN", "en", "zh-TW", "ko", "ja": a label only
  std::span<const GuidePhrase> phrases;
};

// The five lists in seeding order: zh-CN, en, zh-TW, ko, ja.
std::span<const GuideList> guide_lists();

}  // namespace pellorin::guide_phrases
