#!/usr/bin/python3
"""What real browsers show after a paste, as the accessibility bus reads it,
and which clipboard targets they ask for: the measurement behind the rule of
"the paste landed" (tests/delivery/paste_landed_test.cpp keeps its table).

Chromium and Firefox ESR, each with its accessibility switched on and as it
comes, open tests/e2e/chat_fields.html (an <input>, a <textarea>, a
contenteditable, an editor of paragraphs with a placeholder that shows pasted
pictures beside its field, a field in an iframe, one in a shadow root, a field
that writes ":)" as an emoji and collapses blanks, a field that already holds
the phrase, the page body, the address bar). For each field and phrase: the
focused object's role and text before and after Ctrl+V (its children's text
put in place of U+FFFC, as a screen reader reads rich text, and the number of
embedded objects), the pictures beside the field, and the targets the browser
asked this script's clipboard for. One line a case; asserts nothing.

Run with Debian's python3 (python3-gi, gir1.2-atspi-2.0, GTK 3) inside
scripts/with-display.sh: /usr/bin/python3 bench/delivery/paste_table.py
[chromium|firefox ...], PASTE_TABLE_FIELDS=input,para,... for some fields only. The page is a local file; nothing leaves the machine.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import gi
gi.require_version("Atspi", "2.0")
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Atspi, Gdk, GdkPixbuf, Gtk  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE = os.path.join(HERE, "..", "..", "tests", "e2e", "chat_fields.html")
PHRASES = (("plain", "Thanks for waiting"), ("emoji", "Hi \U0001F600 there"), ("skin", "Ok \U0001F44D\U0001F3FD"),
           ("flag", "From \U0001F1EF\U0001F1F5"), ("two lines", "First line\nSecond line"),
           ("smiley", "Fine :)  thanks"), ("picture", None))
FIELDS = ("input", "textarea", "editable", "para", "frame", "shadow", "rewrite", "holding", "body")
OBJ = "\ufffc"
# PASTE_TABLE_FIELDS=para,frame measures those fields only.
ONLY = tuple(f for f in os.environ.get("PASTE_TABLE_FIELDS", "").split(",") if f)


def pump(seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while Gtk.events_pending():
            Gtk.main_iteration_do(False)
        time.sleep(0.01)


class Owner:
    """This script's clipboard: a text or a picture, and the targets asked."""

    def __init__(self):
        self.widget = Gtk.Invisible()
        self.widget.connect("selection-get", self.serve)
        self.asked = []
        self.text = None
        self.pixbuf = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, 8, 8)
        self.pixbuf.fill(0xff0000ff)

    def take(self, text):
        self.text = text
        self.asked = []
        cb = Gdk.SELECTION_CLIPBOARD
        Gtk.selection_clear_targets(self.widget, cb)
        if text is None:
            for t in ("image/png", "image/bmp", "image/jpeg"):
                Gtk.selection_add_target(self.widget, cb, Gdk.Atom.intern(t, False), 2)
        else:
            for t in ("UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT"):
                Gtk.selection_add_target(self.widget, cb, Gdk.Atom.intern(t, False), 1)
        Gtk.selection_owner_set(self.widget, cb, Gdk.CURRENT_TIME)
        pump(0.05)

    def serve(self, widget, data, info, when):
        self.asked.append(data.get_target().name())
        if info == 1:
            data.set_text(self.text, -1)
        else:
            data.set_pixbuf(self.pixbuf)


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True).stdout.strip()


def states(o):
    try:
        return o.get_state_set()
    except Exception:
        return None


def find_focused(app, limit=3000):
    stack, seen = [app], 0
    while stack and seen < limit:
        o = stack.pop()
        seen += 1
        s = states(o)
        if s is None or (o is not app and not s.contains(Atspi.StateType.SHOWING)):
            continue
        if o is not app and s.contains(Atspi.StateType.FOCUSED):
            return o
        try:
            n = o.get_child_count()
        except Exception:
            continue
        stack.extend(o.get_child_at_index(i) for i in reversed(range(min(n, 200))))
    return None


def whole_text(o, depth=0):
    """The object's text with each U+FFFC replaced by its child's, and the
    number of embedded objects that are not text (pictures, attachments)."""
    try:
        raw = Atspi.Text.get_text(o, 0, -1) if o.get_text_iface() else ""
    except Exception:
        raw = ""
    out, objects, child = "", 0, 0
    for c in raw:
        if c != OBJ:
            out += c
            continue
        try:
            kid = o.get_child_at_index(child)
        except Exception:
            kid = None
        child += 1
        if kid is None or depth > 6:
            objects += 1
            continue
        text, k = whole_text(kid, depth + 1)
        if text or k:
            out += text
            objects += k
        else:
            objects += 1
    return out, objects


def app_of(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        a = desktop.get_child_at_index(i)
        try:
            if a and a.get_process_id() == pid:
                return a
        except Exception:
            pass
    return None


def look(pid):
    app = app_of(pid)
    if not app:
        return "tells nothing"
    f = find_focused(app)
    if not f:
        return "nothing focused"
    s = states(f)
    editable = s.contains(Atspi.StateType.EDITABLE)
    text, objects = whole_text(f)
    try:
        raw = Atspi.Text.get_text(f, 0, -1) if f.get_text_iface() else ""
    except Exception:
        raw = ""
    try:
        parent = f.get_parent()
        siblings = parent.get_child_count() if parent else -1
    except Exception:
        siblings = -1
    return (f"{f.get_role_name()}{' editable' if editable else ''} text={text!r} raw={raw!r} objects={objects} "
            f"siblings={siblings}")


def title(window):
    return xdotool("getwindowname", window)


def focus(window, offset, field):
    xdotool("windowactivate", "--sync", window)
    if field == "address bar":
        xdotool("key", "ctrl+l")
    else:
        row = FIELDS.index(field)
        xdotool("mousemove", "--window", window, 300, offset + 70 * row + 35, "click", 1)
    pump(0.4)


def run(name, command, env, pids):
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = None
        for _ in range(300):
            found = xdotool("search", "--onlyvisible", "--name", "^chat").split()
            if found:
                window = found[-1]
                break
            pump(0.2)
        if not window:
            print(f"{name}: no window", flush=True)
            return
        xdotool("windowsize", window, 1200, 900)
        pump(3.0)
        offset = int(title(window).split()[1].split(" ")[0]) if title(window).split()[1:] else 80
        pid = pids(process)
        owner = Owner()
        for field in ONLY or FIELDS + ("address bar",):
            for label, phrase in PHRASES:
                if field == "holding" and label != "plain":
                    continue
                focus(window, offset, field)
                if field not in ("holding", "body"):
                    xdotool("key", "ctrl+a", "BackSpace")
                    pump(0.2)
                before = look(pid)
                owner.take(phrase)
                xdotool("key", "ctrl+v")
                pump(0.8)
                after = look(pid)
                print(f"{name} | {field} | {label} | asked {owner.asked} | before {before} | after {after}",
                      flush=True)
                if field == "address bar":
                    xdotool("key", "Escape", "Escape")
                    pump(0.2)
    finally:
        process.kill()
        process.wait()


def main():
    chosen = set(sys.argv[1:]) or {"chromium", "firefox"}
    work = tempfile.mkdtemp()
    Atspi.init()
    # The accessibility bus up before the browsers start, as a desktop has it.
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                    "--method", "org.a11y.Bus.GetAddress"], capture_output=True)
    page = "file://" + os.path.abspath(PAGE)
    env = dict(os.environ)

    def renderer_parent(process):
        return process.pid

    if "chromium" in chosen and shutil.which("chromium"):
        root = os.geteuid() == 0
        for label, extra, extra_env in (("Chromium, accessibility on", ["--force-renderer-accessibility"],
                                         {"ACCESSIBILITY_ENABLED": "1"}), ("Chromium as it comes", [], {})):
            profile = tempfile.mkdtemp(dir=work)
            command = ["chromium", "--no-first-run", "--disable-gpu", "--disable-quic", "--disable-sync",
                       "--disable-background-networking", "--disable-component-update",
                       "--no-default-browser-check", "--password-store=basic", f"--user-data-dir={profile}",
                       *(["--no-sandbox"] if root else []), *extra, page]
            run(label, command, {**env, **extra_env}, renderer_parent)
    if "firefox" in chosen and shutil.which("firefox-esr"):
        for label, extra_env in (("Firefox, accessibility on", {"GNOME_ACCESSIBILITY": "1"}),
                                 ("Firefox as it comes", {})):
            profile = tempfile.mkdtemp(dir=work)
            with open(os.path.join(profile, "user.js"), "w") as f:
                for pref in ("browser.shell.checkDefaultBrowser", "app.update.enabled",
                             "browser.aboutwelcome.enabled", "datareporting.policy.dataSubmissionEnabled",
                             "network.captive-portal-service.enabled", "network.connectivity-service.enabled",
                             "extensions.update.enabled", "toolkit.telemetry.reportingpolicy.firstRun",
                             "browser.newtabpage.enabled", "browser.search.suggest.enabled"):
                    f.write(f'user_pref("{pref}", false);\n')
                f.write('user_pref("browser.startup.homepage_override.mstone", "ignore");\n')
            command = ["firefox-esr", "--no-remote", "--new-instance", "--profile", profile, page]
            run(label, command, {**env, **extra_env}, renderer_parent)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
