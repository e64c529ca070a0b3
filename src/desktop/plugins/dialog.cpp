#include "desktop/plugins/dialog.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include "common/local_file.h"
#include "desktop/plugins/answer.h"
#include "records/utf8.h"

namespace pellorin::desktop::plugins {

namespace {

enum class Kind { Open, Save };

Result<std::optional<std::string>> optional_string(const json::Value& options, std::string_view key) {
  const json::Value* v = options.find(key);
  if (v == nullptr || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return fail("`" + std::string(key) + "` must be a text");
  return std::optional<std::string>(v->as_string());
}

bool flag(const json::Value& options, std::string_view key) {
  const json::Value* v = options.find(key);
  return v != nullptr && v->is_bool() && v->as_bool();
}

std::string basename_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct FileDialog {
  Kind kind;
  FileDialogOptions options;
  std::shared_ptr<PickedPaths> picked;
  dispatch::Reply reply;
  std::vector<std::pair<GtkFileFilter*, const FileFilter*>> filters;
};

const FileFilter* selected_filter(FileDialog& d, GtkFileChooser* chooser) {
  GtkFileFilter* current = gtk_file_chooser_get_filter(chooser);
  for (auto& [gtk_filter, filter] : d.filters)
    if (gtk_filter == current) return filter;
  return d.filters.empty() ? nullptr : d.filters.front().second;
}

bool confirm_replace(GtkWindow* parent, const std::string& path) {
  GtkWidget* ask = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_QUESTION,
                                          GTK_BUTTONS_NONE, "A file named \xE2\x80\x9C%s\xE2\x80\x9D already exists. Do you want to replace it?",
                                          basename_of(path).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(ask), "Replacing it will overwrite its contents.");
  gtk_dialog_add_buttons(GTK_DIALOG(ask), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(ask), GTK_RESPONSE_CANCEL);
  int response = gtk_dialog_run(GTK_DIALOG(ask));
  gtk_widget_destroy(ask);
  return response == GTK_RESPONSE_ACCEPT;
}

Result<std::string> utf8_path(const char* filename) {
  std::string path = filename;
  if (!records::is_valid_utf8(path)) return fail("The chosen path is not UTF-8 text");
  return path;
}

void on_file_response(GtkDialog* dialog, int response, gpointer data) {
  auto& d = *static_cast<FileDialog*>(data);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  dispatch::Answer result = std::string("null");
  if (response == GTK_RESPONSE_ACCEPT) {
    if (d.kind == Kind::Save) {
      char* name = gtk_file_chooser_get_filename(chooser);
      if (name == nullptr) return;  // nothing named yet: the dialog stays
      auto path = utf8_path(name);
      g_free(name);
      if (path.ok()) {
        std::string final_path = with_filter_extension(*path, selected_filter(d, chooser));
        struct stat st {};
        if (::stat(final_path.c_str(), &st) == 0 && !confirm_replace(GTK_WINDOW(dialog), final_path)) return;
        d.picked->add(final_path);
        result = answer_text(final_path);
      } else {
        result = path.failure();
      }
    } else {
      GSList* names = gtk_file_chooser_get_filenames(chooser);
      json::Array paths;
      std::optional<Failure> bad;
      for (GSList* n = names; n != nullptr; n = n->next) {
        auto path = utf8_path(static_cast<const char*>(n->data));
        if (!path.ok()) bad = path.failure();
        else paths.emplace_back(*path);
      }
      g_slist_free_full(names, g_free);
      if (bad) {
        result = *bad;
      } else if (paths.empty()) {
        result = std::string("null");
      } else {
        for (const auto& p : paths) d.picked->add(p.as_string());
        result = d.options.multiple ? json::to_compact(json::Value(std::move(paths))) : json::to_compact(paths.front());
      }
    }
  }
  auto reply = std::move(d.reply);
  gtk_widget_destroy(GTK_WIDGET(dialog));  // frees d
  reply(std::move(result));
}

GtkWindow* main_gtk_window(Application& app) {
  AppWindow* w = app.window(context::kMainWindowLabel);
  return w != nullptr ? w->gtk_window() : nullptr;
}

void open_file_dialog(Application& app, std::shared_ptr<PickedPaths> picked, Kind kind, FileDialogOptions options,
                      dispatch::Reply reply) {
  GtkFileChooserAction action = kind == Kind::Save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = options.title.value_or(kind == Kind::Save ? "Save File"
                                             : options.directory ? "Select Folder"
                                                                 : "Open File");
  GtkWindow* parent = main_gtk_window(app);
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), parent, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  kind == Kind::Save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  if (parent != nullptr && gtk_widget_get_visible(GTK_WIDGET(parent)) == FALSE)
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, kind == Kind::Open && options.multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // Replacing is asked about once the final name (extension included) is known.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);

  auto* state = new FileDialog{kind, std::move(options), std::move(picked), std::move(reply), {}};
  g_object_set_data_full(G_OBJECT(dialog), "pellorin-dialog", state, [](gpointer p) {
    delete static_cast<FileDialog*>(p);
  });
  for (const auto& f : state->options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    state->filters.emplace_back(filter, &f);
  }
  if (const auto& dp = state->options.default_path) {
    struct stat st {};
    bool is_dir = ::stat(dp->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (is_dir) {
      gtk_file_chooser_set_current_folder(chooser, dp->c_str());
    } else if (auto slash = dp->rfind('/'); slash != std::string::npos) {
      std::string folder = slash == 0 ? "/" : dp->substr(0, slash);
      gtk_file_chooser_set_current_folder(chooser, folder.c_str());
      if (kind == Kind::Save) gtk_file_chooser_set_current_name(chooser, dp->substr(slash + 1).c_str());
      else gtk_file_chooser_set_filename(chooser, dp->c_str());
    } else if (kind == Kind::Save) {
      gtk_file_chooser_set_current_name(chooser, dp->c_str());
    }
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), state);
  gtk_widget_show(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

struct MessageDialog {
  std::string command;
  dispatch::Reply reply;
};

void on_message_response(GtkDialog* dialog, int response, gpointer data) {
  auto& d = *static_cast<MessageDialog*>(data);
  bool yes = response == GTK_RESPONSE_ACCEPT;
  dispatch::Answer result = d.command == "message" ? std::string("null") : std::string(yes ? "true" : "false");
  auto reply = std::move(d.reply);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  reply(std::move(result));
}

Result<void> open_message_dialog(Application& app, const PluginCall& call, dispatch::Reply& reply) {
  const auto& a = call.args;
  PELLORIN_TRY(std::string message, a.text("message"));
  PELLORIN_TRY(auto title, a.optional_text("title"));
  PELLORIN_TRY(auto kind, a.optional_text("kind"));
  PELLORIN_TRY(auto ok_label, a.optional_text("okLabel"));
  PELLORIN_TRY(auto cancel_label, a.optional_text("cancelLabel"));
  GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                        : kind == "error" ? GTK_MESSAGE_ERROR
                        : call.command == "message" ? GTK_MESSAGE_INFO
                                                    : GTK_MESSAGE_QUESTION;
  GtkWidget* dialog = gtk_message_dialog_new(main_gtk_window(app), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             type, GTK_BUTTONS_NONE, "%s", message.c_str());
  if (title) gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
  bool is_ask = call.command == "ask";
  if (call.command != "message")
    gtk_dialog_add_button(GTK_DIALOG(dialog), cancel_label ? cancel_label->c_str() : is_ask ? "_No" : "_Cancel",
                          GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), ok_label ? ok_label->c_str() : is_ask ? "_Yes" : "_OK", GTK_RESPONSE_ACCEPT);
  auto* state = new MessageDialog{call.command, std::move(reply)};
  g_object_set_data_full(G_OBJECT(dialog), "pellorin-dialog", state, [](gpointer p) {
    delete static_cast<MessageDialog*>(p);
  });
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), state);
  gtk_widget_show(dialog);
  return ok();
}

}  // namespace

Result<FileDialogOptions> read_file_dialog_options(const dispatch::CallArgs& args) {
  FileDialogOptions o;
  PELLORIN_TRY(const json::Value* options, args.optional("options"));
  if (options == nullptr) return o;
  if (!options->is_object()) return args.wrap("options", "expected an object, found " + json::describe(*options));
  auto wrap = [&](const std::string& text) { return args.wrap("options", text); };
  auto title = optional_string(*options, "title");
  if (!title.ok()) return wrap(title.error());
  o.title = *title;
  auto dp = optional_string(*options, "defaultPath");
  if (!dp.ok()) return wrap(dp.error());
  if (*dp) PELLORIN_TRY_VOID(check_path_text(**dp));
  o.default_path = *dp;
  o.multiple = flag(*options, "multiple");
  o.directory = flag(*options, "directory");
  if (const json::Value* filters = options->find("filters"); filters != nullptr && !filters->is_null()) {
    if (!filters->is_array()) return wrap("`filters` must be a list");
    for (const auto& f : filters->as_array()) {
      const json::Value* name = f.find("name");
      const json::Value* exts = f.find("extensions");
      if (name == nullptr || !name->is_string() || exts == nullptr || !exts->is_array())
        return wrap("each filter needs a `name` and a list of `extensions`");
      FileFilter filter{name->as_string(), {}};
      for (const auto& e : exts->as_array()) {
        if (!e.is_string() || e.as_string().empty()) return wrap("each extension must be a non-empty text");
        filter.extensions.push_back(e.as_string());
      }
      o.filters.push_back(std::move(filter));
    }
  }
  return o;
}

std::string extension_pattern(const std::string& extension) {
  if (extension == "*") return "*";
  std::string out = "*.";
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      out += '[';
      out += static_cast<char>(std::tolower(c));
      out += static_cast<char>(std::toupper(c));
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      out += '[';
      out += static_cast<char>(c);
      out += ']';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string with_filter_extension(const std::string& path, const FileFilter* selected) {
  if (selected == nullptr || selected->extensions.empty()) return path;
  const std::string& ext = selected->extensions.front();
  if (ext == "*" || ext.find_first_of("*?[") != std::string::npos) return path;
  std::string name = basename_of(path);
  if (name.empty() || name.find('.') != std::string::npos) return path;
  return path + "." + ext;
}

Plugin dialog_plugin(std::shared_ptr<PickedPaths> picked) {
  return Plugin{"dialog", nullptr,
                [picked](Application& app, PluginCall call, dispatch::Reply reply) {
                  // The bridge calls plugins on the main thread, where GTK lives.
                  if (call.command == "open" || call.command == "save") {
                    auto options = read_file_dialog_options(call.args);
                    if (!options.ok()) return reply(options.failure());
                    return open_file_dialog(app, picked, call.command == "save" ? Kind::Save : Kind::Open,
                                            std::move(options).value(), std::move(reply));
                  }
                  if (call.command == "message" || call.command == "ask" || call.command == "confirm") {
                    if (auto r = open_message_dialog(app, call, reply); !r.ok()) reply(r.failure());
                    return;
                  }
                  reply(fail(dispatch::command_not_found_text(call.name)));
                },
                nullptr};
}

}  // namespace pellorin::desktop::plugins
