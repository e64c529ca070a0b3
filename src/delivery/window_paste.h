#pragma once
// Delivery into an IM window: bring it forward, paste with Ctrl+V, wait until
// the target has fetched the clipboard, and for the send variant press Enter. Before every keystroke the target is checked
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
inline constexpr std::chrono::milliseconds kModifierReleaseLimit{1000};
inline constexpr std::chrono::milliseconds kPauseBeforeEnter{100};
// How long a paste waits for the target to fetch the clipboard; past it the
// delivery goes on as if it had (a window may ignore a paste).
inline constexpr std::chrono::milliseconds kFetchLimit{2000};
inline constexpr std::chrono::milliseconds kPauseBetweenItems{500};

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
