// The two commands on local files: show one in its folder, read a picture as
// a data URL.
#include <sys/stat.h>

#include <array>

#include "common/local_file.h"
#include "delivery/base64.h"
#include "delivery/clipboard_setters.h"
#include "delivery/command_groups.h"
#include "delivery/diagnostics.h"
#include "delivery/text_util.h"
#include "platform/image_format.h"

namespace pellorin::delivery {
namespace {

using dispatch::Answer;
using dispatch::CallContext;

std::optional<std::string_view> media_type_of(std::string_view path) {
  struct Entry {
    std::string_view extension, media_type;
  };
  static constexpr std::array<Entry, 7> table{{{"jpg", "image/jpeg"},
                                               {"jpeg", "image/jpeg"},
                                               {"png", "image/png"},
                                               {"gif", "image/gif"},
                                               {"bmp", "image/bmp"},
                                               {"webp", "image/webp"},
                                               {"svg", "image/svg+xml"}}};
  auto extension = file_extension(path);
  if (!extension) return std::nullopt;
  const std::string lowered = lower_case(*extension);
  for (const auto& e : table)
    if (e.extension == lowered) return e.media_type;
  return std::nullopt;
}

}  // namespace

Result<std::string> image_data_url(const std::string& path) {
  if (auto named = check_path_text(path); !named) return fail("Failed to read image file: " + named.error());
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return fail("File does not exist: " + path);
  auto media_type = media_type_of(path);
  if (!media_type) return fail("File is not a supported image format");
  auto bytes = read_whole_file(path, platform::kMaxImageBytes, platform::image_too_large_text);
  if (!bytes) return fail("Failed to read image file: " + bytes.error());
  return "data:" + std::string(*media_type) + ";base64," + base64_encode(*bytes);
}

void register_file_commands(dispatch::CommandTable& table, std::shared_ptr<DeliveryServices> services) {
  using dispatch::sync_body;
  table.add("show_item_in_folder", sync_body([services](CallContext& ctx) -> Answer {
              PELLORIN_TRY(std::string path, ctx.args.text("file_path"));
              if (auto named = check_path_text(path); !named)
                return fail("Failed to open file in explorer: " + named.error());
              auto r = services->file_manager->show_item(path);
              if (!r) return fail("Failed to open file in explorer: " + r.error());
              return std::string("null");
            }));
  table.add("get_image_base64", sync_body([](CallContext& ctx) -> Answer {
              PELLORIN_TRY(std::string path, ctx.args.text("file_path"));
              PELLORIN_TRY(std::string url, image_data_url(path));
              std::string out;
              json::write_string(url, out);
              return out;
            }));
}

}  // namespace pellorin::delivery
