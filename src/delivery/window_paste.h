#pragma once
// Delivery into an IM window: bring it forward, wait until no key is held,
// paste with Ctrl+V, wait until the target's own process has fetched the
// clipboard, and for the send variant press Enter. A paste that the target
// does not take fails: no Enter and no next item follow, so whatever was in
// the chat's field stays unsent. Before every keystroke the target is checked
// again (it still exists, still belongs to an IM application, is active), since
// window ids are reused and Enter into a terminal would run what was pasted.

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
inline constexpr std::chrono::milliseconds kPauseBetweenItems{500};

// The answers of a paste that the target did not take.
inline constexpr std::string_view kPasteNotTaken =
    "Failed to paste into window: the window did not take the paste within 2 s, nothing more was sent";
inline constexpr std::string_view kPasteLost =
    "Failed to paste into window: another program took the clipboard before the window took the paste, nothing "
    "more was sent";

Result<void> paste_into_window(DeliveryServices& services, dispatch::AppHandle& app, platform::WindowId window);
Result<void> paste_into_window_and_send(DeliveryServices& services, dispatch::AppHandle& app,
                                        platform::WindowId window);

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
