#pragma once
// Delivery into an IM window: bring it forward, wait until no key is held,
// paste with Ctrl+V, wait until the target's own process has fetched the
// clipboard, and for the send variant press Enter. A paste that the target
// does not take fails: no Enter and no next item follow, so whatever was in
// the chat's field stays unsent. Before every keystroke the target is checked
// again (it still exists, still belongs to an IM application, is active), since
// window ids are reused and Enter into a terminal would run what was pasted.
//
// Where the target tells over the accessibility bus what has its focus, a
// fetch alone is not enough (a browser fetches the paste wherever its focus
// is): the paste goes only into an editable text field of the target, and
// Enter follows only once that field shows the pasted text, or for a picture
// or file, once the field changed or the focus moved on (to the chat's own
// send dialog); see paste_landed.h. Where it tells nothing, the fetch decides
// for a text; a picture or file is pasted with no Enter, since a field that
// drops it fetches it all the same.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "delivery/services.h"
#include "dispatch/app_handle.h"

namespace pellorin::delivery {

// Waits of one item, as the program prescribes them.
inline constexpr std::chrono::milliseconds kActivationLimit{500};
inline constexpr std::chrono::milliseconds kPauseBeforePaste{50};
// A chord is waited for as long as a person holds it; a send goes on as soon
// as the keys are up, so a quick chord loses nothing to the longer limit.
inline constexpr std::chrono::milliseconds kKeyReleaseLimit{5000};
inline constexpr std::chrono::milliseconds kPauseBeforeEnter{100};
// How long a paste waits for the target to fetch the clipboard.
inline constexpr std::chrono::milliseconds kFetchLimit{2000};
// Where the target tells what has its focus: the limit of the look before the
// paste, whatever the bus does (the wait for the bus's connection included),
// and of each read of the field after the fetch; then the pauses between
// those reads (the first read comes as soon as the fetch is done; a chat
// writes what it took within a few tens of milliseconds, a rich editor a
// little later). A look costs a few milliseconds (a browser's some tens, its
// first ones after its start up to 200 ms on a loaded machine:
// bench/delivery/focus_bench.py); one that runs out refuses the send.
inline constexpr std::chrono::milliseconds kFocusLookLimit{300};
inline constexpr std::chrono::milliseconds kFieldReadLimit{500};
// A busy machine delays a browser's accessibility tree behind its page; the
// last pause leaves it more than a second in all.
inline constexpr std::array<std::chrono::milliseconds, 6> kFieldReadPauses{
    std::chrono::milliseconds(20),  std::chrono::milliseconds(40),  std::chrono::milliseconds(80),
    std::chrono::milliseconds(160), std::chrono::milliseconds(320), std::chrono::milliseconds(640)};
inline constexpr std::chrono::milliseconds kPauseBetweenItems{500};

// The answers of a failed delivery. Each names its cause after the step that
// failed, and the page tells the user from it why the phrase was not sent and
// where it is now: still on the clipboard (nothing reached the window), or
// already in the window's field (pasted, but no Enter followed).
inline constexpr std::string_view kForegroundFailed = "Failed to set foreground window";
inline constexpr std::string_view kPasteFailed = "Failed to send paste input";
inline constexpr std::string_view kPasteKeyHeld =
    "Failed to send paste input: a key was still held, nothing was pasted";
inline constexpr std::string_view kPasteNotTaken =
    "Failed to paste into window: the window did not take the paste within 2 s, nothing more was sent";
// The window fetched nothing of the paste, and asked for it in a form the
// item does not have (a text of a picture): it took none of it.
inline constexpr std::string_view kPasteRefused =
    "Failed to paste into window: the window asked for another kind of content than the paste and took none of "
    "it, nothing more was sent";
inline constexpr std::string_view kPasteLost =
    "Failed to paste into window: another program took the clipboard before the window took the paste, nothing "
    "more was sent";
// Where the chat tells over the accessibility bus what has its focus: the
// focus is not in a text field (an address bar, a page), the field does not
// show the pasted text, or a picture's or file's paste added nothing to it.
inline constexpr std::string_view kNotTextField =
    "Failed to paste into window: the focus is not in a text field of the window, nothing was pasted";
// The chat is on the accessibility bus, but its look ran out or told
// nothing useful: nothing is known about where the paste would land.
inline constexpr std::string_view kFocusUnknown =
    "Failed to paste into window: the window did not tell in time where its focus is, nothing was pasted";
inline constexpr std::string_view kFieldMissing =
    "Failed to send enter input: the window's field does not show the pasted text, nothing more was sent";
inline constexpr std::string_view kAttachmentNotTaken =
    "Failed to send enter input: the paste added nothing to the window's field, nothing more was sent";
// The field was pasted into, but no read of it came back in time.
inline constexpr std::string_view kFieldUnread =
    "Failed to send enter input: the window did not tell in time what its field holds, nothing more was sent";
// Where the chat tells nothing of its focus, a picture or file is pasted and
// no Enter follows: its fetch does not tell whether the field kept it.
inline constexpr std::string_view kAttachmentPastedUnsent =
    "Failed to send enter input: the window tells nothing of its field, the picture or file was pasted and no Enter "
    "followed";
inline constexpr std::string_view kEnterFailed =
    "Failed to send enter input: the keys were refused, the paste stays in the window's field";
inline constexpr std::string_view kEnterKeyHeld =
    "Failed to send enter input: a key was still held, the paste stays in the window's field";
inline constexpr std::string_view kEnterWindowLeft =
    "Failed to send enter input: the window was no longer active, the paste stays in the window's field";

// What one paste puts on the clipboard: a text, or a picture or a file (which
// a chat shows outside its field, or not at all).
struct PasteItem {
  std::optional<std::string> text;
  static PasteItem of_text(std::string text) { return {std::move(text)}; }
  static PasteItem attachment() { return {}; }
};

Result<void> paste_into_window(DeliveryServices& services, dispatch::AppHandle& app, platform::WindowId window);
Result<void> paste_into_window_and_send(DeliveryServices& services, dispatch::AppHandle& app,
                                        platform::WindowId window, const PasteItem& item);

struct SplitText {
  std::string text;
  std::vector<std::string> paths;
};
// A phrase's text lines (joined by line feeds) and its "file://" lines' paths.
SplitText split_text_and_file_uris(std::string_view text);
// Pictures go as pictures: jpg, jpeg, png and bmp, in any letter case.
bool is_image_extension(std::string_view path);

// The "file_paths: " form of a list: ["a", "b\"c"].
std::string debug_path_list(const std::vector<std::string>& paths);

}  // namespace pellorin::delivery
