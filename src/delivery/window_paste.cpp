#include "delivery/window_paste.h"

#include "delivery/diagnostics.h"
#include "delivery/im_recognition.h"
#include "delivery/paste_landed.h"
#include "delivery/text_util.h"

namespace pellorin::delivery {
namespace {

// The active window is the target, or for Enter also a dialog of the target's
// own process (a send dialog that a pasted file opens).
bool target_is_active(DeliveryServices& services, platform::WindowId target, bool allow_own_dialog) {
  auto& windows = *services.windows;
  auto active = windows.foreground_window();
  if (!active) return false;
  if (*active == target) return true;
  if (!allow_own_dialog || windows.owner(*active) != target) return false;
  auto dialog = windows.owning_process(*active);
  auto main = windows.owning_process(target);
  return dialog.failed == platform::ProcessLookup::Failed::Nothing &&
         main.failed == platform::ProcessLookup::Failed::Nothing && dialog.pid == main.pid;
}

// The focused field where the target tells it: none when it tells nothing.
struct Paste {
  std::optional<platform::FocusedField> field;
  platform::ClipboardMark mark;
  std::int64_t target = 0;
};

// Which targets the window fetched of the paste, as a diagnostic line: a
// field, a page and an address bar ask for the same ones, so nothing is
// judged from them.
void say_fetched(DeliveryServices& services, const Paste& pasted) {
  std::string line = "Fetched by the window:";
  for (const std::string& t : services.clipboard->fetched_targets(pasted.mark, pasted.target)) line += " " + t;
  say(line);
}

// The target checked right before a key goes to it: still an IM window of
// its own, and active. Nothing slow stands between this and the key.
bool still_the_target(DeliveryServices& services, dispatch::AppHandle& app, platform::WindowId window,
                      bool allow_own_dialog) {
  return is_delivery_target(services, app, window) && target_is_active(services, window, allow_own_dialog);
}

Result<Paste> paste(DeliveryServices& services, dispatch::AppHandle& app, platform::WindowId window) {
  if (!is_delivery_target(services, app, window)) return fail(std::string(kForegroundFailed));
  if (!services.windows->activate(window, kActivationLimit)) return fail(std::string(kForegroundFailed));
  services.block(kPauseBeforePaste);
  if (!services.keyboard->wait_keys_released(kKeyReleaseLimit)) return fail(std::string(kPasteKeyHeld));
  const auto target = services.windows->owning_process(window).pid;
  Paste out;
  // Only an editable field of the chat takes the paste: not a page, not a
  // browser's address bar, where it would go out as a search.
  // A chat on the bus whose look ran out tells nothing about its focus: the
  // paste does not go out unchecked. One that tells nothing at all (no bus,
  // not on it) is left to its fetch.
  if (services.fields) {
    auto look = services.fields->focused(target, kFocusLookLimit);
    if (look.kind == platform::FocusLook::Kind::RanOut) return fail(std::string(kFocusUnknown));
    if (look.told()) out.field = std::move(look.field);
  }
  if (out.field && !out.field->text_field) return fail(std::string(kNotTextField));
  const auto mark = services.clipboard->mark();
  out.mark = mark;
  out.target = target;
  if (!still_the_target(services, app, window, false)) return fail(std::string(kForegroundFailed));
  if (!services.keyboard->send(platform::kCtrlV)) return fail(std::string(kPasteFailed));
  // Only the target's own fetch says that the paste is in its field; until
  // then Enter, or the next item on the clipboard, would overtake it.
  switch (services.clipboard->wait_fetched_by(mark, target, kFetchLimit)) {
    case platform::FetchOutcome::Fetched: return out;
    case platform::FetchOutcome::NotFetched: return fail(std::string(kPasteNotTaken));
    case platform::FetchOutcome::Refused: return fail(std::string(kPasteRefused));
    case platform::FetchOutcome::Lost: return fail(std::string(kPasteLost));
  }
  return fail(std::string(kPasteNotTaken));
}

// A fetch is not yet a paste in the field: a browser fetches whatever the
// focus is on, and a one-line field drops a picture it fetched. Where the
// field can be read, it is read as soon as the fetch is done, and again a few
// times with growing pauses while the chat writes what it took.
Result<void> wait_paste_landed(DeliveryServices& services, const platform::FocusedField& before,
                               const PasteItem& item) {
  using Kind = platform::FocusLook::Kind;
  bool read_once = false;
  for (size_t i = 0;; ++i) {
    auto now = services.fields->read(before, kFieldReadLimit);
    // It tells nothing any more: the fetch stands.
    if (now.kind == Kind::NoBus || now.kind == Kind::NotOnBus) return ok();
    // A read that ran out is no sign either way: the field is read again.
    if (now.told()) {
      read_once = true;
      if (item.text ? text_landed(before, now.field, *item.text) : attachment_landed(before, now.field)) return ok();
    }
    if (i == kFieldReadPauses.size()) break;
    services.block(kFieldReadPauses[i]);
  }
  if (!read_once) return fail(std::string(kFieldUnread));
  return fail(std::string(item.text ? kFieldMissing : kAttachmentNotTaken));
}

}  // namespace

Result<void> paste_into_window(DeliveryServices& services, dispatch::AppHandle& app, platform::WindowId window) {
  PELLORIN_TRY(auto pasted, paste(services, app, window));
  say_fetched(services, pasted);
  return ok();
}

Result<void> paste_into_window_and_send(DeliveryServices& services, dispatch::AppHandle& app,
                                        platform::WindowId window, const PasteItem& item) {
  PELLORIN_TRY(auto pasted, paste(services, app, window));
  if (pasted.field) {
    PELLORIN_TRY_VOID(wait_paste_landed(services, *pasted.field, item));
  } else if (!item.text) {
    // A chat that tells nothing fetches a picture or file whether its field
    // keeps it or drops it: Enter could send the draft alone, or nothing. It
    // stays pasted for the user to send.
    return fail(std::string(kAttachmentPastedUnsent));
  }
  say_fetched(services, pasted);
  services.block(kPauseBeforeEnter);
  if (!services.keyboard->wait_keys_released(kKeyReleaseLimit)) return fail(std::string(kEnterKeyHeld));
  if (!still_the_target(services, app, window, true)) return fail(std::string(kEnterWindowLeft));
  if (!services.keyboard->send(platform::kEnter)) return fail(std::string(kEnterFailed));
  return ok();
}

SplitText split_text_and_file_uris(std::string_view text) {
  SplitText out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line;
    if (end == std::string_view::npos) {
      line = text.substr(start);
      start = text.size();
    } else {
      line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      start = end + 1;
    }
    const std::string_view stripped = trim_unicode_white_space(line);
    // "file://" with nothing after it names no file: it is text, as on screen.
    if (stripped.size() > 7 && stripped.substr(0, 7) == "file://") {
      out.paths.emplace_back(stripped.substr(7));
    } else if (!stripped.empty()) {
      if (!out.text.empty()) out.text += '\n';
      out.text += line;
    }
  }
  return out;
}

bool is_image_extension(std::string_view path) {
  auto extension = file_extension(path);
  if (!extension) return false;
  const std::string ext = lower_case(*extension);
  return ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "bmp";
}

std::string debug_path_list(const std::vector<std::string>& paths) {
  std::string out = "[";
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    for (char c : paths[i]) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
      }
    }
    out += '"';
  }
  return out + "]";
}

}  // namespace pellorin::delivery
