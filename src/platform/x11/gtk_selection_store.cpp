#include "platform/x11/gtk_selection_store.h"

#include <gtk/gtk.h>

#include "platform/x11/main_loop.h"

namespace pellorin::platform::x11 {
namespace {

::GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

template <class T>
using Done = std::function<void(Result<T>)>;

// The callback's copy of `done`, freed when it has answered.
template <class T>
gpointer keep(Done<T> done) { return new Done<T>(std::move(done)); }
template <class T>
void answer(gpointer user, Result<T> r) {
  auto* done = static_cast<Done<T>*>(user);
  (*done)(std::move(r));
  delete done;
}

// The saved forms GTK serves until another program takes the clipboard.
struct Served {
  ClipboardSnapshot snapshot;
};

void serve(::GtkClipboard*, GtkSelectionData* data, guint info, gpointer user) {
  const auto& forms = static_cast<Served*>(user)->snapshot.forms;
  if (info >= forms.size()) return;
  const auto& [target, bytes] = forms[info];
  gtk_selection_data_set(data, gdk_atom_intern(target.c_str(), FALSE), 8,
                         reinterpret_cast<const guchar*>(bytes.data()), gint(bytes.size()));
}

void forget(::GtkClipboard*, gpointer user) { delete static_cast<Served*>(user); }

}  // namespace

Result<std::vector<std::string>> GtkClipboardStore::targets(std::chrono::milliseconds limit) {
  return run_on_main_loop<std::vector<std::string>>(
      [](auto done) {
        gtk_clipboard_request_targets(
            clipboard(),
            [](::GtkClipboard*, GdkAtom* atoms, gint n, gpointer user) {
              std::vector<std::string> names;
              for (gint i = 0; atoms && i < n; ++i) {
                gchar* name = gdk_atom_name(atoms[i]);
                if (name) names.emplace_back(name);
                g_free(name);
              }
              answer<std::vector<std::string>>(user, std::move(names));
            },
            keep<std::vector<std::string>>(std::move(done)));
      },
      limit);
}

Result<std::string> GtkClipboardStore::read(const std::string& target, std::chrono::milliseconds limit) {
  return run_on_main_loop<std::string>(
      [target](auto done) {
        gtk_clipboard_request_contents(
            clipboard(), gdk_atom_intern(target.c_str(), FALSE),
            [](::GtkClipboard*, GtkSelectionData* data, gpointer user) {
              const gint length = data ? gtk_selection_data_get_length(data) : -1;
              if (length < 0 || gtk_selection_data_get_format(data) != 8)
                return answer<std::string>(user, fail("the clipboard's owner refused the form"));
              const guchar* bytes = gtk_selection_data_get_data(data);
              answer<std::string>(user, std::string(reinterpret_cast<const char*>(bytes), size_t(length)));
            },
            keep<std::string>(std::move(done)));
      },
      limit);
}

Result<void> GtkClipboardStore::restore(const ClipboardSnapshot& snapshot) {
  auto put = run_on_main_loop<std::monostate>(
      [snapshot](auto done) {
        ::GtkClipboard* cb = clipboard();
        if (snapshot.forms.empty()) {
          // Taken and cleared: the clipboard is left without owner, as it was.
          gtk_clipboard_set_text(cb, "", 0);
          gtk_clipboard_clear(cb);
          return done(std::monostate{});
        }
        std::vector<GtkTargetEntry> entries;
        for (size_t i = 0; i < snapshot.forms.size(); ++i)
          entries.push_back(GtkTargetEntry{const_cast<gchar*>(snapshot.forms[i].first.c_str()), 0, guint(i)});
        auto* served = new Served{snapshot};
        // The entries' names are copied by GTK before this returns.
        if (!gtk_clipboard_set_with_data(cb, entries.data(), guint(entries.size()), serve, forget, served)) {
          delete served;
          return done(fail("the clipboard could not be taken"));
        }
        done(std::monostate{});
      },
      std::chrono::seconds(2));
  if (!put.ok()) return put.failure();
  return ok();
}

Result<std::optional<std::string>> read_primary_text(std::chrono::milliseconds limit) {
  using Text = std::optional<std::string>;
  return run_on_main_loop<Text>(
      [](auto done) {
        gtk_clipboard_request_text(
            gtk_clipboard_get(GDK_SELECTION_PRIMARY),
            [](::GtkClipboard*, const gchar* text, gpointer user) {
              answer<Text>(user, text ? Text(text) : Text());
            },
            keep<Text>(std::move(done)));
      },
      limit);
}

}  // namespace pellorin::platform::x11
