#include "get_selected_text/get_selected_text.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "delivery/text_util.h"

namespace pellorin::get_selected_text {
namespace {

using std::chrono::milliseconds;

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

// The route's text unless it is empty or only white space.
std::string unless_blank(std::string text) {
  return delivery::trim_unicode_white_space(text).empty() ? std::string() : std::move(text);
}

// Forms that describe the selection rather than hold it.
bool is_meta_target(std::string_view t) {
  return t == "TARGETS" || t == "TIMESTAMP" || t == "MULTIPLE" || t == "SAVE_TARGETS" || t == "DELETE";
}

milliseconds left(const SelectionSources& s, std::chrono::steady_clock::time_point start, milliseconds limit) {
  return std::max(milliseconds(0), limit - std::chrono::duration_cast<milliseconds>(s.clock() - start));
}

// Past the limits: the text alone, or without one the PNG picture, each read
// with a limit of its own.
platform::ClipboardSnapshot reduced_snapshot(const SelectionSources& s, const std::vector<std::string>& targets) {
  platform::ClipboardSnapshot reduced;
  if (auto text = s.clipboard ? s.clipboard->text() : Result<std::optional<std::string>>(fail("no clipboard"));
      text.ok() && *text) {
    reduced.forms.emplace_back("UTF8_STRING", std::move(**text));
    return reduced;
  }
  if (std::find(targets.begin(), targets.end(), "image/png") != targets.end())
    if (auto png = s.store->read("image/png", s.snapshot_time); png.ok())
      reduced.forms.emplace_back("image/png", std::move(*png));
  return reduced;
}

}  // namespace

bool receives_no_copy_keys(const platform::WindowClass& window_class) {
  static constexpr std::array<std::string_view, 34> kTerminals = {
      "xterm", "uxterm", "rxvt", "urxvt", "rxvt-unicode", "gnome-terminal", "gnome-terminal-server", "konsole",
      "xfce4-terminal", "terminator", "tilix", "alacritty", "kitty", "st", "st-256color", "lxterminal",
      "mate-terminal", "qterminal", "sakura", "terminology", "guake", "tilda", "yakuake", "foot", "wezterm",
      "org.wezfurlong.wezterm", "cool-retro-term", "eterm", "aterm", "termite", "x-terminal-emulator",
      "kgx", "emacs", "ptyxis"};
  for (const std::string& name : {lower(window_class.instance), lower(window_class.name)}) {
    if (name.empty()) continue;
    if (std::find(kTerminals.begin(), kTerminals.end(), name) != kTerminals.end()) return true;
    if (name.find("terminal") != std::string::npos || name.starts_with("emacs")) return true;
  }
  return false;
}

Result<std::string> selected_text_by_accessibility(const SelectionSources& s, const SelectionPlace& place) {
  if (!s.accessible) return fail("no accessibility");
  if (place.pid <= 0) return fail("no application");
  PELLORIN_TRY(std::string text, s.accessible->focused_selection(place.pid, s.accessibility_limit));
  return std::string(delivery::trim_unicode_white_space(text));
}

Result<std::string> selected_text_by_primary(const SelectionSources& s, const SelectionPlace& place) {
  if (!s.owners) return fail("no selection record");
  if (!s.owners->changed_since(platform::Selection::Primary, place.press_time, s.primary_wait))
    return fail("the selection is older than the press");
  PELLORIN_TRY(auto text, s.owners->primary_text());
  if (!text) return fail("the selection holds no text");
  return unless_blank(std::move(*text));
}

platform::ClipboardSnapshot save_clipboard(const SelectionSources& s) {
  platform::ClipboardSnapshot snapshot;
  if (!s.store) return snapshot;
  const auto start = s.clock();
  auto targets = s.store->targets(s.snapshot_time);
  if (!targets.ok()) return reduced_snapshot(s, {});
  std::size_t bytes = 0;
  for (const std::string& target : *targets) {
    if (is_meta_target(target)) continue;
    const milliseconds time_left = left(s, start, s.snapshot_time);
    if (time_left <= milliseconds(0)) return reduced_snapshot(s, *targets);
    auto form = s.store->read(target, time_left);
    if (left(s, start, s.snapshot_time) <= milliseconds(0)) return reduced_snapshot(s, *targets);
    if (!form.ok()) continue;  // a form the owner refuses cannot be served again either
    bytes += form->size();
    if (bytes > s.snapshot_bytes) return reduced_snapshot(s, *targets);
    snapshot.forms.emplace_back(target, std::move(*form));
  }
  return snapshot;
}

Result<std::string> selected_text_by_clipboard(const SelectionSources& s) {
  using platform::KeyStroke;
  using platform::SimulatedKey;
  if (!s.keyboard || !s.clipboard || !s.store || !s.owners || !s.lock) return fail("no simulated copy here");

  // The whole copy holds the lock, so overlapping copies and deliveries never
  // see each other's clipboard.
  auto hold = s.lock->acquire();
  const platform::ClipboardSnapshot saved = save_clipboard(s);
  PELLORIN_TRY(uint32_t before, s.owners->server_time());

  // Keys the user holds (Ctrl, as a capture requires) are let go first.
  static constexpr KeyStroke kLetGo[] = {{SimulatedKey::Control, false}, {SimulatedKey::C, false}};
  static constexpr KeyStroke kControl[] = {{SimulatedKey::Control, true}};
  static constexpr KeyStroke kC[] = {{SimulatedKey::C, true}, {SimulatedKey::C, false}};
  static constexpr KeyStroke kControlUp[] = {{SimulatedKey::Control, false}};
  (void)s.keyboard->send(kLetGo);
  if (s.keyboard->send(kControl).ok()) {
    s.pause(milliseconds(50));
    (void)s.keyboard->send(kC);
    s.pause(milliseconds(50));
    (void)s.keyboard->send(kControlUp);
  }

  // Nothing was copied: the clipboard was never touched.
  if (!s.owners->changed_since(platform::Selection::Clipboard, before, s.copy_wait)) return std::string();

  auto copied = s.clipboard->text();
  if (auto restored = s.store->restore(saved); !restored.ok()) return restored.failure();
  if (!copied.ok() || !*copied) return std::string();
  return unless_blank(std::move(**copied));
}

std::string get_selected_text(const SelectionSources& s, const SelectionPlace& place) {
  if (auto text = selected_text_by_accessibility(s, place); text.ok() && !text->empty()) return std::move(*text);
  if (auto text = selected_text_by_primary(s, place); text.ok() && !text->empty()) return std::move(*text);
  // Ctrl+C goes only into a window known not to be a terminal.
  if (!s.classes) return std::string();
  auto window_class = s.classes->window_class(place.window);
  if (!window_class || receives_no_copy_keys(*window_class)) return std::string();
  auto text = selected_text_by_clipboard(s);
  return text.ok() ? std::move(*text) : std::string();
}

}  // namespace pellorin::get_selected_text
