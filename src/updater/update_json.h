#pragma once
// The page's forms of the updater's answers: the update record that the check
// resolves with, and the progress events of a download.

#include "records/json_value.h"
#include "updater/updater.h"

namespace pellorin::updater {

// {"version", "date", "body", "currentVersion"}; an absent date or body is null.
inline json::Value update_record_json(const Update& u) {
  const auto text_or_null = [](const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(); };
  return json::Object{{"version", u.version},
                      {"date", text_or_null(u.date)},
                      {"body", text_or_null(u.body)},
                      {"currentVersion", u.current_version}};
}

// {"event": "Started", "data": {"contentLength": n or null}},
// {"event": "Progress", "data": {"chunkLength": n}}, {"event": "Finished"}.
inline json::Value download_event_json(const DownloadEvent& e) {
  switch (e.kind) {
    case DownloadEvent::Kind::Started:
      return json::Object{
          {"event", "Started"},
          {"data", json::Object{{"contentLength", e.content_length ? json::Value(*e.content_length) : json::Value()}}}};
    case DownloadEvent::Kind::Progress:
      return json::Object{{"event", "Progress"}, {"data", json::Object{{"chunkLength", json::Value(e.chunk_length)}}}};
    case DownloadEvent::Kind::Finished:
      break;
  }
  return json::Object{{"event", "Finished"}};
}

}  // namespace pellorin::updater
