// The commands that write the clipboard and send keys. Each takes the
// DeliveryLock for its whole section, so sections go out in the order asked.
// The pasted text itself is never written to the diagnostic lines: only its
// length.
#include <filesystem>

#include "delivery/clipboard_setters.h"
#include "delivery/command_groups.h"
#include "delivery/diagnostics.h"
#include "delivery/gif_cache.h"
#include "delivery/im_recognition.h"
#include "delivery/window_paste.h"

namespace pellorin::delivery {
namespace {

using dispatch::CallContext;
using dispatch::Reply;

const std::string kNull = "null";

std::string size_note(std::string_view text) { return "(" + std::to_string(text.size()) + " bytes)"; }

// A copy command: the argument made ready outside the lock (a file looked at
// or read), then one clipboard write under it.
using Prepare = std::function<Result<std::string>(const std::string&)>;

Result<std::string> as_is(const std::string& value) { return value; }

dispatch::Body copy_body(std::shared_ptr<DeliveryServices> services, std::string key, Prepare prepare,
                         std::function<Result<void>(DeliveryServices&, const std::string&)> setter,
                         std::function<std::string(const std::string&)> line) {
  return [=](CallContext ctx, Reply reply) {
    auto value = ctx.args.text(key);
    if (!value) return reply(value.failure());
    auto ready = prepare(*value);
    if (!ready) return reply(ready.failure());
    services->lock->enqueue(*ctx.runtime, [=, value = std::move(value).value(),
                                           ready = std::move(ready).value()](DeliveryLock::HoldPtr) {
      auto r = setter(*services, ready);
      if (!r) return reply(r.failure());
      say(line(value));
      reply(kNull);
    });
  };
}

// One delivery of text and attachments, item after item, holding the lock
// across the pauses between them.
class DeliveryRun : public std::enable_shared_from_this<DeliveryRun> {
 public:
  struct Item {
    bool is_file;
    std::string payload;
    // A file's checked path or its picture's bytes, made ready before the
    // lock; a failure is answered when the item's turn comes.
    Result<std::string> ready = std::string();
  };

  DeliveryRun(std::shared_ptr<DeliveryServices> services, CallContext ctx, Reply reply, uint64_t hwnd,
              std::vector<Item> items, bool send)
      : services_(std::move(services)), ctx_(std::move(ctx)), reply_(std::move(reply)), hwnd_(hwnd),
        items_(std::move(items)), send_(send) {}

  void start(DeliveryLock::HoldPtr hold) {
    hold_ = std::move(hold);
    next();
  }

 private:
  void next() {
    if (index_ == items_.size()) {
      if (unsent_) return finish(fail(std::string(kAttachmentPastedUnsent)));
      return finish(kNull);
    }
    const Item& item = items_[index_];
    auto r = deliver(item);
    // A picture or file pasted into a chat that tells nothing waits there for
    // the user's Enter; the items after it are pasted beside it.
    if (!r && r.error() == kAttachmentPastedUnsent) {
      unsent_ = true;
      say("Pasted file '" + item.payload + "' to window " + std::to_string(hwnd_) + " with no Enter");
    } else if (!r) {
      return finish(r.failure());
    }
    ++index_;
    // 500 ms after every file, and after the text when a file follows.
    if (item.is_file || index_ < items_.size()) {
      services_->wait(*ctx_.runtime, kPauseBetweenItems, [self = shared_from_this()] { self->next(); });
    } else {
      next();
    }
  }

  Result<void> deliver(const Item& item) {
    auto& services = *services_;
    const std::string hwnd = std::to_string(hwnd_);
    if (!item.is_file) {
      PELLORIN_TRY_VOID(set_clipboard_text(services, item.payload));
    } else if (is_image_extension(item.payload)) {
      if (!item.ready) return item.ready.failure();
      PELLORIN_TRY_VOID(set_clipboard_image_bytes(services, *item.ready));
      say("Successfully set image file to clipboard: " + item.payload);
    } else {
      if (!item.ready) return item.ready.failure();
      PELLORIN_TRY_VOID(set_clipboard_checked_file(services, *item.ready));
      say("Successfully set file to clipboard: " + item.payload);
    }
    const PasteItem pasted = item.is_file ? PasteItem::attachment() : PasteItem::of_text(item.payload);
    if (send_) {
      PELLORIN_TRY_VOID(paste_into_window_and_send(services, *ctx_.app, hwnd_, pasted));
    } else {
      PELLORIN_TRY_VOID(paste_into_window(services, *ctx_.app, hwnd_));
    }
    const std::string verb = send_ ? "sent" : "pasted";
    if (item.is_file) say("Successfully " + verb + " file '" + item.payload + "' to window: " + hwnd);
    else say("Successfully " + verb + " text " + size_note(item.payload) + " to window: " + hwnd);
    return ok();
  }

  void finish(dispatch::Answer answer) {
    hold_.reset();
    reply_(std::move(answer));
  }

  std::shared_ptr<DeliveryServices> services_;
  CallContext ctx_;
  Reply reply_;
  uint64_t hwnd_;
  std::vector<Item> items_;
  bool send_;
  size_t index_ = 0;
  bool unsent_ = false;
  DeliveryLock::HoldPtr hold_;
};

dispatch::Body delivery_body(std::shared_ptr<DeliveryServices> services, bool send) {
  return [=](CallContext ctx, Reply reply) {
    auto hwnd = ctx.args.window_handle("hwnd");
    if (!hwnd) return reply(hwnd.failure());
    auto text = ctx.args.text("text");
    if (!text) return reply(text.failure());
    SplitText split = split_text_and_file_uris(*text);
    if (send) {
      say("text_content: " + size_note(split.text));
      say("file_paths: " + debug_path_list(split.paths));
    }
    std::vector<DeliveryRun::Item> items;
    if (!split.text.empty()) items.push_back({false, std::move(split.text)});
    for (auto& p : split.paths) {
      auto ready = is_image_extension(p) ? load_image_file(p) : check_clipboard_file(p);
      items.push_back({true, std::move(p), std::move(ready)});
    }
    if (items.empty()) return reply(kNull);
    auto run = std::make_shared<DeliveryRun>(services, ctx, std::move(reply), *hwnd, std::move(items), send);
    services->lock->enqueue(*ctx.runtime, [run](DeliveryLock::HoldPtr hold) { run->start(std::move(hold)); });
  };
}

// The part of a GIF delivery that holds the lock: the clipboard and the paste.
void send_cached_gif(std::shared_ptr<DeliveryServices> services, CallContext ctx, Reply reply,
                     std::filesystem::path path, std::optional<uint64_t> target, DeliveryLock::HoldPtr hold) {
  const std::string name = path.filename().string();
  auto copied = set_clipboard_file(*services, path.string());
  if (!copied) return reply(copied.failure());
  say("target_hwnd: " + (target ? "Some(" + std::to_string(*target) + ")" : std::string("None")));

  auto done = [reply, name] {
    say("Successfully processed GIF: " + name);
    reply(kNull);
  };
  std::string title;
  if (!target) {
    auto active = find_active_im_window(*services, *ctx.app);
    if (!active) return done();  // the GIF stays on the clipboard
    target = active->hwnd;
    title = active->title;
  }
  const bool named = title.empty();
  services->wait(*ctx.runtime, std::chrono::milliseconds(200),
                 [=, hold = std::move(hold)]() mutable {
                   auto sent = paste_into_window_and_send(*services, *ctx.app, *target, PasteItem::attachment());
                   hold.reset();
                   if (!sent) return reply(sent.failure());
                   if (named) say("Successfully sent GIF to window: " + std::to_string(*target));
                   else say("Successfully sent GIF to active IM window: " + title + " (" + std::to_string(*target) + ")");
                   done();
                 });
}

dispatch::Body gif_body(std::shared_ptr<DeliveryServices> services) {
  return [=](CallContext ctx, Reply reply) {
    auto url = ctx.args.text("gif_url");
    if (!url) return reply(url.failure());
    auto title = ctx.args.text("gif_title");
    if (!title) return reply(title.failure());
    auto target = ctx.args.optional_window_handle("target_hwnd");
    if (!target) return reply(target.failure());

    auto dir = gif_cache_dir();
    if (!dir) return reply(dir.failure());
    const std::string name = gif_cache_file_name(*url);
    const auto path = *dir / name;
    std::error_code ec;
    if (std::filesystem::status(path, ec).type() != std::filesystem::file_type::not_found && !ec) {
      say("File already exists, skipping download: " + name);
    } else {
      // The download runs outside the lock; only the clipboard and the paste
      // take their turn.
      auto downloaded = download_gif(*url, path, services->gif_download_limit);
      if (!downloaded) return reply(downloaded.failure());
      say("Successfully downloaded GIF: " + name);
    }
    services->lock->enqueue(*ctx.runtime, [=, target = *target](DeliveryLock::HoldPtr hold) {
      send_cached_gif(services, ctx, reply, path, target, std::move(hold));
    });
  };
}

}  // namespace

void register_clipboard_commands(dispatch::CommandTable& table, std::shared_ptr<DeliveryServices> services) {
  table.add("copy_to_clipboard",
            copy_body(services, "text", as_is, set_clipboard_text,
                      [](const std::string& text) { return "Successfully copied text " + size_note(text) + " to clipboard"; }));
  table.add("copy_image_base64_to_clipboard",
            copy_body(services, "base64_image", as_is, set_clipboard_image_base64,
                      [](const std::string&) { return std::string("Successfully copied image to clipboard"); }));
  table.add("copy_image_file_to_clipboard",
            copy_body(services, "file_path", load_image_file, set_clipboard_image_bytes,
                      [](const std::string& p) { return "Successfully copied image file to clipboard: " + p; }));
  table.add("copy_file_to_clipboard",
            copy_body(services, "file_path", check_copied_file, set_clipboard_checked_file,
                      [](const std::string& p) { return "Successfully copied file to clipboard: " + p; }));
  table.add("send_text_to_window", delivery_body(services, true));
  table.add("paste_text_to_window", delivery_body(services, false));
  table.add("download_and_copy_gif", gif_body(services));
}

}  // namespace pellorin::delivery
