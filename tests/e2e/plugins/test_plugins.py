"""End-to-end tests of the framework's plugins in the real program: the GTK
file chooser driven with xdotool and the file read back through fs, the window
state across two starts, autostart in the private configuration folder, and
the small read-outs. Run inside scripts/with-display.sh."""

import json
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from harness import App  # noqa: E402


def xdotool(*args, env=None):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20, env=env)


def wait_window(name, env, timeout=20):
    """The X window id of the first visible window with this exact title."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        r = xdotool("search", "--onlyvisible", "--name", f"^{name}$", env=env)
        ids = r.stdout.split()
        if ids:
            return ids[0]
        time.sleep(0.1)
    raise TimeoutError(f"no window named {name!r}")


def start_call(s, cmd, args):
    """Starts a call without waiting for it; its outcome lands in window.__outcome."""
    s.execute("window.__outcome = null;"
              "window.__PELLORIN__.invoke(arguments[0], arguments[1])"
              ".then(v => window.__outcome = ['ok', v], e => window.__outcome = ['err', String(e)]);", cmd, args)


def outcome(s, timeout=20):
    return s.wait_for("return window.__outcome", timeout)


class PluginsTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.s = self.app.start()

    def tearDown(self):
        self.app.cleanup()

    def test_read_outs(self):
        cases = [
            ("plugin:app|version", "0.8.0"),
            ("plugin:app|name", "Pellorin"),
            ("plugin:app|identifier", "org.quembrel.pellorin"),
            ("plugin:os|platform", "linux"),
            ("plugin:os|family", "unix"),
            ("plugin:os|exe_extension", ""),
            ("plugin:window-state|filename", ".window-state.json"),
            ("plugin:window|is_always_on_top", True),
        ]
        for cmd, value in cases:
            with self.subTest(cmd=cmd):
                self.assertEqual(self.s.invoke(cmd), ["ok", value])
        self.assertEqual(self.s.invoke("plugin:window|set_always_on_top", {"value": False}), ["ok", None])
        self.assertEqual(self.s.invoke("plugin:window|is_always_on_top"), ["ok", False])
        refused = ["plugin:os|hostname", "plugin:machine-uid|get_machine_uid", "plugin:shell|execute",
                   "plugin:fs|copy_file", "plugin:process|restart"]
        for cmd in refused:
            with self.subTest(cmd=cmd):
                self.assertEqual(self.s.invoke(cmd), ["err", f"Command {cmd} not allowed by ACL"])

    def test_autostart_entry_in_the_private_config_folder(self):
        entry = os.path.join(self.app.env["XDG_CONFIG_HOME"], "autostart", "org.quembrel.pellorin.desktop")
        self.assertEqual(self.s.invoke("plugin:autostart|is_enabled"), ["ok", False])
        self.assertEqual(self.s.invoke("plugin:autostart|enable"), ["ok", None])
        self.assertEqual(self.s.invoke("plugin:autostart|is_enabled"), ["ok", True])
        with open(entry) as f:
            text = f.read()
        exe = os.path.realpath(self.app.pids() and f"/proc/{self.app.pids()[0]}/exe")
        self.assertIn(f"\nExec={exe} --flag1 --flag2\n", text)
        r = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))
        self.assertEqual(self.s.invoke("plugin:autostart|disable"), ["ok", None])
        self.assertFalse(os.path.exists(entry))
        self.assertEqual(self.s.invoke("plugin:autostart|is_enabled"), ["ok", False])

    def test_save_dialog_adds_the_filter_extension_and_fs_reads_it_back(self):
        home = self.app.home
        # Nothing picked yet: fs reaches no path at all.
        target = os.path.join(home, "mybackup.xlsx")
        self.assertEqual(self.s.invoke("plugin:fs|exists", {"path": target}),
                         ["err", f"Not allowed to reach {target}: only files chosen in a file dialog can be read or written"])
        start_call(self.s, "plugin:dialog|save", {"options": {
            "defaultPath": os.path.join(home, "Pellorin-backup_20250301_090502"),
            "filters": [{"name": "Excel Files", "extensions": ["xlsx"]},
                        {"name": "JSON Files", "extensions": ["json"]}]}})
        dialog = wait_window("Save File", self.app.env)
        time.sleep(0.5)  # let the chooser settle its name field
        xdotool("windowactivate", "--sync", dialog, env=self.app.env)
        xdotool("key", "--clearmodifiers", "ctrl+a", env=self.app.env)
        xdotool("type", "--delay", "30", "mybackup", env=self.app.env)
        xdotool("key", "Return", env=self.app.env)
        self.assertEqual(outcome(self.s), ["ok", target])
        text = '{"phrases": [], "note": "h\u00e9"}'
        self.assertEqual(self.s.invoke("plugin:fs|write_text_file", {"path": target, "data": text}), ["ok", None])
        self.assertEqual(self.s.invoke("plugin:fs|read_text_file", {"path": target}), ["ok", text])
        with open(target, encoding="utf-8") as f:
            self.assertEqual(f.read(), text)
        # A path next to it is still out of reach.
        other = os.path.join(home, "mybackup")
        self.assertEqual(self.s.invoke("plugin:fs|exists", {"path": other})[0], "err")

    def test_replacing_a_file_is_asked_first(self):
        existing = os.path.join(self.app.home, "existing.json")
        with open(existing, "w") as f:
            f.write("keep me")
        start_call(self.s, "plugin:dialog|save", {"options": {
            "defaultPath": os.path.join(self.app.home, "x"),
            "filters": [{"name": "JSON Files", "extensions": ["json"]}]}})
        dialog = wait_window("Save File", self.app.env)
        time.sleep(0.5)
        xdotool("windowactivate", "--sync", dialog, env=self.app.env)
        xdotool("key", "--clearmodifiers", "ctrl+a", env=self.app.env)
        xdotool("type", "--delay", "30", "existing", env=self.app.env)  # the extension comes from the filter
        xdotool("key", "Return", env=self.app.env)
        time.sleep(1.0)
        # The question is up and nothing has been answered; its default is not to replace.
        self.assertIsNone(self.s.execute("return window.__outcome"))
        xdotool("key", "Return", env=self.app.env)
        time.sleep(0.5)
        self.assertIsNone(self.s.execute("return window.__outcome"))
        xdotool("windowactivate", "--sync", dialog, env=self.app.env)
        xdotool("key", "Escape", env=self.app.env)
        self.assertEqual(outcome(self.s), ["ok", None])
        with open(existing) as f:
            self.assertEqual(f.read(), "keep me")
        self.assertEqual(self.s.invoke("plugin:fs|exists", {"path": existing})[0], "err")

    def test_cancelled_open_dialog_answers_null(self):
        start_call(self.s, "plugin:dialog|open", {"options": {"multiple": False}})
        dialog = wait_window("Open File", self.app.env)
        time.sleep(0.3)
        xdotool("windowactivate", "--sync", dialog, env=self.app.env)
        xdotool("key", "Escape", env=self.app.env)
        self.assertEqual(outcome(self.s), ["ok", None])

    def test_shell_refuses_what_its_rule_does_not_admit(self):
        for target in ("file:///etc/passwd", "javascript:alert(1)", "https://", "smb://host/share"):
            with self.subTest(target=target):
                kind, text = self.s.invoke("plugin:shell|open", {"path": target})
                self.assertEqual(kind, "err")
                self.assertTrue(text.startswith(f"Not allowed to open {target}"), text)
        kind, text = self.s.invoke("plugin:opener|open_url", {"url": "file:///etc/passwd"})
        self.assertEqual((kind, text), ("err", "Not allowed to open url file:///etc/passwd"))


class WindowStateTest(unittest.TestCase):
    def test_quit_while_hidden_then_start_shown_where_it_was(self):
        app = App()
        try:
            s = app.start()
            main = wait_window("Pellorin", app.env)
            xdotool("windowsize", "--sync", main, "420", "700", env=app.env)
            xdotool("windowmove", "--sync", main, "230", "140", env=app.env)
            time.sleep(0.5)
            size = s.invoke("plugin:window|inner_size")
            pos = s.invoke("plugin:window|outer_position")
            self.assertEqual(size, ["ok", {"width": 420, "height": 700}])
            self.assertEqual(s.invoke("plugin:window|hide"), ["ok", None])
            # An orderly end: the loop ends and the state is written.
            pid = app.pids()[0]
            os.kill(pid, signal.SIGTERM)
            self.assertTrue(app.wait_gone())
            app.stop()
            with open(os.path.join(app.data_dir, ".window-state.json")) as f:
                saved = json.load(f)["main"]
            self.assertEqual((saved["width"], saved["height"]), (420, 700))
            self.assertEqual((saved["x"], saved["y"]), (pos[1]["x"], pos[1]["y"]))
            self.assertFalse(saved["visible"])

            s = app.start()
            s.wait_for("return true")
            time.sleep(1.0)  # the state is applied once the window exists
            self.assertEqual(s.invoke("plugin:window|is_visible"), ["ok", True])
            self.assertEqual(s.invoke("plugin:window|inner_size"), size)
            self.assertEqual(s.invoke("plugin:window|outer_position"), pos)
        finally:
            app.cleanup()

    def test_a_position_off_every_monitor_comes_back(self):
        app = App()
        try:
            os.makedirs(app.data_dir, mode=0o700)
            with open(os.path.join(app.data_dir, ".window-state.json"), "w") as f:
                json.dump({"main": {"width": 360, "height": 640, "x": 9000, "y": 7000, "prev_x": 9000,
                                    "prev_y": 7000, "maximized": False, "visible": False,
                                    "decorated": False, "fullscreen": False}}, f)
            s = app.start()
            time.sleep(1.0)
            self.assertEqual(s.invoke("plugin:window|is_visible"), ["ok", True])
            self.assertEqual(s.invoke("plugin:window|inner_size"), ["ok", {"width": 360, "height": 640}])
            kind, pos = s.invoke("plugin:window|outer_position")
            self.assertEqual(kind, "ok")
            # The private display is one 1920 x 1080 screen.
            self.assertTrue(0 <= pos["x"] <= 1920 - 360 and 0 <= pos["y"] <= 1080 - 640, pos)
        finally:
            app.cleanup()


if __name__ == "__main__":
    unittest.main()
