// The committed guide content: shape, the texts that are easy to get wrong, and a
// fingerprint of every byte.
#include "guide_phrases/guide_phrases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace pellorin::guide_phrases {
namespace {

TEST(GuidePhrases, FiveListsOfThirteenInSeedingOrder) {
  auto lists = guide_lists();
  ASSERT_EQ(lists.size(), 5u);
  const char* languages[] = {"zh-CN", "en", "zh-TW", "ko", "ja"};
  const char* groups[] = {"操作指南", "User Guide", "操作指南", "사용 가이드", "操作ガイド"};
  std::span<const GuidePhrase> by_function[] = {guide_phrases_zh_cn(), guide_phrases_en(), guide_phrases_zh_tw(),
                                                guide_phrases_ko(), guide_phrases_ja()};
  const char* colours[] = {"#00D084", "#3B82F6", "#9900EF", "#FCB900", "#EB144C",
                           "#0693E3", "#7BDCB5", "#FF6900", "#F78DA7"};
  for (size_t l = 0; l < 5; ++l) {
    SCOPED_TRACE(languages[l]);
    EXPECT_EQ(lists[l].language, languages[l]);
    EXPECT_EQ(lists[l].phrases.data(), by_function[l].data());
    ASSERT_EQ(lists[l].phrases.size(), 13u);
    for (size_t i = 0; i < 13; ++i) {
      const GuidePhrase& entry = lists[l].phrases[i];
      EXPECT_EQ(entry.group, groups[l]);
      if (i < 4) {
        EXPECT_TRUE(entry.title.empty()) << i;
        EXPECT_FALSE(entry.title_color.has_value()) << i;
      } else {
        EXPECT_FALSE(entry.title.empty()) << i;
        ASSERT_TRUE(entry.title_color.has_value()) << i;
        EXPECT_EQ(*entry.title_color, colours[i - 4]) << i;
      }
      // Only entry 7 spans lines: three lines, no carriage return anywhere.
      auto line_feeds = std::count(entry.text.begin(), entry.text.end(), '\n');
      EXPECT_EQ(line_feeds, i == 7 ? 2 : 0) << i;
      EXPECT_EQ(entry.text.find('\r'), std::string_view::npos);
      EXPECT_EQ(entry.text.find('\\'), std::string_view::npos);
    }
  }
}

TEST(GuidePhrases, QuotesAndFullWidthPunctuationAreKept) {
  EXPECT_EQ(guide_phrases_en()[1].text, "Click \"+\" to preset phrases, supports hotkey settings");
  EXPECT_EQ(guide_phrases_ko()[1].text, "\"+\" 클릭하여 문구 미리 설정, 단축키 설정 지원");
  EXPECT_EQ(guide_phrases_zh_cn()[1].text, "点击\u201c+\u201d进行话术预设，支持快捷键设置");
  EXPECT_EQ(guide_phrases_zh_tw()[1].text, "點擊「+」進行話術預設，支援快捷鍵設定");
  EXPECT_EQ(guide_phrases_en()[7].text,
            "Support uploading images, videos, documents and other files for quick sending\n"
            "Left-click file — copy to clipboard\nDouble-click file — quick send");
  // No other entry carries a straight double quote.
  for (const GuideList& list : guide_lists())
    for (size_t i = 0; i < list.phrases.size(); ++i) {
      bool quoted = list.phrases[i].text.find('"') != std::string_view::npos;
      bool expected = i == 1 && (list.language == "en" || list.language == "ko");
      EXPECT_EQ(quoted, expected) << list.language << " " << i;
    }
}

// FNV-1a over every field of every list, taken from the content tables when the
// data file was made; any changed byte shows here.
TEST(GuidePhrases, EveryByteMatchesTheContentTables) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto feed = [&](std::string_view bytes) {
    for (unsigned char c : bytes) {
      h ^= c;
      h *= 0x100000001b3ull;
    }
  };
  for (const GuideList& list : guide_lists()) {
    feed(list.language);
    feed("\xff");
    for (const GuidePhrase& entry : list.phrases) {
      for (std::string_view field : {entry.title, entry.text, entry.group, entry.title_color.value_or("")}) {
        feed(field);
        feed("\xff");
      }
      feed(entry.title_color ? "\x01" : std::string_view("\0", 1));
    }
  }
  EXPECT_EQ(h, 0x2ef14392d1cb55dcull);
}

}  // namespace
}  // namespace pellorin::guide_phrases
