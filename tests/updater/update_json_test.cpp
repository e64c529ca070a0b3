#include "updater/update_json.h"

#include <gtest/gtest.h>

namespace pellorin::updater {
namespace {

TEST(UpdateJson, TheRecordAndTheEventsInThePagesForm) {
  Update u;
  u.version = "0.9.0";
  u.current_version = "0.8.0";
  u.download_url = "https://example.com/p";
  EXPECT_EQ(json::to_compact(update_record_json(u)),
            R"({"body":null,"currentVersion":"0.8.0","date":null,"version":"0.9.0"})");
  u.date = "2026-12-01T10:00:00Z";
  u.body = "Notes";
  EXPECT_EQ(json::to_compact(update_record_json(u)),
            R"({"body":"Notes","currentVersion":"0.8.0","date":"2026-12-01T10:00:00Z","version":"0.9.0"})");

  const std::pair<DownloadEvent, const char*> events[] = {
      {{DownloadEvent::Kind::Started, 1234, 0}, R"({"data":{"contentLength":1234},"event":"Started"})"},
      {{DownloadEvent::Kind::Started, std::nullopt, 0}, R"({"data":{"contentLength":null},"event":"Started"})"},
      {{DownloadEvent::Kind::Progress, std::nullopt, 512}, R"({"data":{"chunkLength":512},"event":"Progress"})"},
      {{DownloadEvent::Kind::Finished, std::nullopt, 0}, R"({"event":"Finished"})"},
  };
  for (const auto& [event, text] : events) EXPECT_EQ(json::to_compact(download_event_json(event)), text);
}

}  // namespace
}  // namespace pellorin::updater
