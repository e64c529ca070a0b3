"""Hotkeys and the update run of the real front end, end to end: a phrase
hotkey played with XTest delivers its phrase once into a stand-in IM window,
the show/hide hotkey hides and shows the main window (a held stroke toggles
once), and an update offered by the fake cloud's manifest shows its progress in
the update dialog and restarts the program into the downloaded version."""

import functools
import http.server
import itertools
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.request

import harness
from harness import App
from ui import lines, window_geometry, xdotool
from ui import wait as wait_briefly

wait = functools.partial(wait_briefly, timeout=30)

BUILD = os.path.join(os.path.dirname(__file__), "..", "..", "build")
FAKE_CLOUD = os.environ.get("PELLORIN_FAKE_CLOUD") or os.path.join(BUILD, "fake-cloud")
STAND_IN = os.environ.get("PELLORIN_IM_STAND_IN") or os.path.join(BUILD, "tests", "stand-in", "telegram-desktop")
SCREENS = os.environ.get("PELLORIN_E2E_SCREENS")  # a folder for screenshots, when set

PHRASE_TEXT = "Thanks for waiting, one moment please"
PHRASE_HOTKEY = "Ctrl+Alt+J"
DRAFT = "draft: let me check with my manager"
SHOW_HIDE_HOTKEY = "Ctrl+Shift+F11"
MARKER = b"\0pellorin-e2e-hotkeys-update-package\0"
NO_UPDATE = {"version": "0.8.0", "notes": "", "pub_date": "2026-01-01T00:00:00Z", "platforms": {}}








def screenshot(name):
    if SCREENS:
        os.makedirs(SCREENS, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(SCREENS, name)], check=False, timeout=30)


class FakeCloud:
    """build/fake-cloud on a free loopback port, steered through /__fake/."""

    def __init__(self):
        self.process = subprocess.Popen([FAKE_CLOUD, "--port", "0"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)
        self.process.stdout.readline()  # "fake-cloud listening on ..."
        self.origin = f"http://127.0.0.1:{int(self.process.stdout.readline())}"

    def control(self, path, body):
        request = urllib.request.Request(self.origin + "/__fake/" + path, data=json.dumps(body).encode(),
                                         headers={"Content-Type": "application/json"}, method="POST")
        with urllib.request.urlopen(request, timeout=10) as reply:
            return json.load(reply)

    def set_manifest(self, manifest):
        self.control("file", {"path": "/updates/latest.json", "body": json.dumps(manifest),
                              "content_type": "application/json"})

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(10)
        self.process.stdout.close()


cloud = None


def setUpModule():
    global cloud
    cloud = FakeCloud()


def tearDownModule():
    cloud.stop()


def cloud_settings(**extra):
    # Everything the program could reach stays on loopback.
    settings = {"CLOUD_ORIGIN": cloud.origin, "UPDATE_ENDPOINT": cloud.origin + "/updates/latest.json"}
    settings.update(extra)
    return settings


def window_of(pid):
    """The visible X window of a process."""
    found = wait(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                                        capture_output=True, text=True).stdout.split(), timeout=20)
    return found[-1] if found else None


class HotkeyTest(unittest.TestCase):
    """The library holds a phrase with a hotkey and a show/hide hotkey is
    stored: the program is started again so that its start-up registers both."""

    def setUp(self):
        self.app = App(cloud_settings())
        self.addCleanup(self.app.cleanup)
        s = self.app.start()
        s.wait_for("return !!document.querySelector('[data-drag-region]')")
        kind, groups = s.invoke("get_all_groups")
        self.assertEqual(kind, "ok", groups)
        kind, phrase = s.invoke("create_phrase", {"text": PHRASE_TEXT, "group_id": groups[0]["id"],
                                                  "hotkey": PHRASE_HOTKEY})
        self.assertEqual(kind, "ok", phrase)
        s.execute("localStorage.setItem('globalHotkey', arguments[0])", SHOW_HIDE_HOTKEY)
        self.app.stop()
        self.s = self.app.start()
        for text in (PHRASE_HOTKEY, SHOW_HIDE_HOTKEY):
            self.assertTrue(wait(lambda: self.s.invoke("plugin:global-shortcut|is_registered",
                                                       {"shortcut": text}) == ["ok", True]),
                            f"{text} was not registered at start-up")
        [self.pid] = self.app.pids()

    def visible(self):
        kind, value = self.s.invoke("plugin:window|is_visible", {"label": "main"})
        self.assertEqual(kind, "ok", value)
        return value

    def start_stand_in(self, *options):
        log = os.path.join(self.app.home, "stand-in.log")
        stand_in = subprocess.Popen([STAND_IN, log, *options], env=self.app.env)
        self.addCleanup(lambda: (stand_in.kill(), stand_in.wait(10)))
        ready = wait(lambda: lines(log, "ready "), timeout=20)
        self.assertTrue(ready, "the stand-in IM window did not come up")
        return log, int(ready[0].split()[1])

    def activate(self, xid):
        """Activates a window, again until it is the active one: a window may
        say it is ready a moment before it can be activated."""
        def active():
            subprocess.run(["xdotool", "windowactivate", "--sync", str(xid)], capture_output=True, timeout=30)
            found = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True, timeout=30)
            return found.stdout.strip() == str(xid)
        return wait(active, timeout=20)

    def add_hotkey_phrases(self, modifiers):
        """120 phrases, each with a hotkey of its own: the modifier sets in
        turn, each with every letter and digit. Answers their hotkeys."""
        kind, groups = self.s.invoke("get_all_groups")
        self.assertEqual(kind, "ok", groups)
        keys = "ABCDEFGHIKLMNOPQRSTUVWXYZ0123456789"
        hotkeys = [f"{mods}+{k}" for mods in modifiers for k in keys][:120]
        for n, hotkey in enumerate(hotkeys):
            kind, phrase = self.s.invoke("create_phrase", {"text": f"reply {n}", "group_id": groups[0]["id"],
                                                           "hotkey": hotkey})
            self.assertEqual(kind, "ok", phrase)
        return hotkeys

    def register_phrase_hotkeys_again(self):
        """The store's reload and registration run, as after a change of the library."""
        self.s.execute("const store = document.querySelector('#app').__vue_app__"
                       ".config.globalProperties.$pinia._s.get('app');"
                       "store.loadPhrases().then(() => store.registerAllPhraseShortcuts())")

    def start_registration_run(self, until):
        """Starts the store's reload and registration run and waits until it
        has come as far as the hotkey `until`."""
        self.register_phrase_hotkeys_again()
        self.assertTrue(wait(lambda: self.s.invoke("plugin:global-shortcut|is_registered",
                                                   {"shortcut": until}) == ["ok", True], timeout=10))

    def dock_beside(self, xid):
        """Docking takes the stand-in as its target and puts the main window at its right edge."""
        main = window_of(self.pid)
        self.assertIsNotNone(main)
        left, top, width, _ = window_geometry(xid)

        def docked():
            x, _, _, _ = window_geometry(main)
            return abs(x - (left + width)) <= 40
        self.assertTrue(wait(docked, timeout=20), "the main window did not dock beside the stand-in")

    def test_a_phrase_hotkey_delivers_its_phrase_once_into_the_docked_window(self):
        log, xid = self.start_stand_in()
        xdotool("windowactivate", "--sync", xid)
        self.dock_beside(xid)
        screenshot("hotkeys-docked.png")

        xdotool("key", "--clearmodifiers", "ctrl+alt+j")
        sent = wait(lambda: lines(log, "sent: "), timeout=20)
        self.assertEqual(sent, [f"sent: {PHRASE_TEXT}\n"])
        self.s.wait_for("return document.body.innerText.includes('Phrase sent')")
        time.sleep(1.5)  # a second delivery (from the release, say) would have arrived by now
        self.assertEqual(lines(log, "sent: "), [f"sent: {PHRASE_TEXT}\n"])
        self.assertEqual(lines(log, "paste"), ["paste\n"])

    def test_a_phrase_hotkey_sends_its_phrase_whatever_order_its_keys_are_let_go_in(self):
        # The agent has a draft in the chat's field: it is sent only with the
        # phrase pasted after it, never alone.
        log, xid = self.start_stand_in("--draft", DRAFT)
        self.assertTrue(self.activate(xid), "the stand-in IM window could not be activated")
        self.dock_beside(xid)
        keys = ("ctrl", "alt", "j")
        for n, order in enumerate(itertools.permutations(keys), 1):
            with self.subTest(let_go=order):
                for key in keys:
                    xdotool("keydown", key)
                    time.sleep(0.06)
                for key in order:
                    xdotool("keyup", key)
                    time.sleep(0.06)
                self.assertTrue(wait(lambda: len(lines(log, "sent: ")) >= n, timeout=20), "nothing was sent")
                self.assertEqual(lines(log, "sent: ")[n - 1], f"sent: {DRAFT}{PHRASE_TEXT}\n")
                self.assertEqual(len(lines(log, "paste")), n)
        # A chord held 2 s, as a person may hold it, is waited for and sends.
        n += 1
        for key in keys:
            xdotool("keydown", key)
            time.sleep(0.06)
        time.sleep(2)
        for key in keys:
            xdotool("keyup", key)
        self.assertTrue(wait(lambda: len(lines(log, "sent: ")) >= n, timeout=20), "the held chord sent nothing")
        self.assertEqual(lines(log, "sent: ")[n - 1], f"sent: {DRAFT}{PHRASE_TEXT}\n")
        self.assertEqual(len(lines(log, "sent: ")), len(lines(log, "paste")))

    def test_a_hotkey_field_with_the_focus_records_the_keys_and_fires_no_hotkey(self):
        log, xid = self.start_stand_in()
        xdotool("windowactivate", "--sync", xid)
        self.assertTrue(wait(lambda: self.s.invoke("plugin:window|is_visible") == ["ok", True]))
        time.sleep(2.5)  # past a poll: docked beside the stand-in, where a phrase would go
        main = window_of(self.pid)
        xdotool("windowactivate", "--sync", main)
        self.s.execute("document.querySelector('.settings-toggle').click()")
        self.s.wait_for("return !!document.querySelector('#settings-hotkey')")
        self.s.execute("document.querySelector('#settings-hotkey').focus()")
        # The field has the focus: the hotkeys are released, so the keys reach it.
        self.assertTrue(wait(lambda: self.s.invoke("plugin:global-shortcut|is_registered",
                                                   {"shortcut": PHRASE_HOTKEY}) == ["ok", False]),
                        "the phrase hotkey stayed grabbed while the field had the focus")
        xdotool("key", "--clearmodifiers", "ctrl+shift+F11")
        time.sleep(1)
        self.assertTrue(self.visible(), "the show/hide hotkey acted inside the field")
        xdotool("key", "--clearmodifiers", "ctrl+alt+k")
        self.s.wait_for("return document.querySelector('#settings-hotkey').value === 'Ctrl+Alt+K'")
        # The phrase's own combination is recorded too and sends nothing.
        xdotool("key", "--clearmodifiers", "ctrl+alt+j")
        self.s.wait_for("return document.querySelector('#settings-hotkey').value === 'Ctrl+Alt+J'")
        time.sleep(1.5)
        self.assertEqual(lines(log, "sent: "), [])
        self.assertEqual(lines(log, "paste"), [])
        screenshot("hotkeys-recorded-in-settings.png")
        # Leaving the field grabs the hotkeys again: the new show/hide hotkey hides the window.
        self.s.execute("document.querySelector('#settings-hotkey').blur()")
        self.assertTrue(wait(lambda: self.s.invoke("plugin:global-shortcut|is_registered",
                                                   {"shortcut": "Ctrl+Alt+J"}) == ["ok", True]))
        xdotool("key", "--clearmodifiers", "ctrl+alt+j")
        self.assertTrue(wait(lambda: not self.visible()), "the recorded show/hide hotkey did not act")
        self.assertEqual(lines(log, "sent: "), [])

    def test_a_chord_pressed_right_after_a_hotkey_field_takes_the_focus_is_recorded_there(self):
        hotkeys = self.add_hotkey_phrases(("Ctrl+Shift", "Ctrl+Shift+Alt", "Alt+Shift", "Ctrl+Alt"))
        log, xid = self.start_stand_in()
        self.assertTrue(self.activate(xid), "the stand-in IM window could not be activated")
        time.sleep(2.5)  # past a poll: docked beside the stand-in, where a phrase would go
        self.assertTrue(self.activate(window_of(self.pid)), "the main window could not be activated")
        self.s.execute("document.querySelector('.settings-toggle').click()")
        self.s.wait_for("return !!document.querySelector('#settings-hotkey')")
        # The field takes the focus while the 120 grabs are being made: they go
        # only after that, one by one, so the chord may reach a grab or the
        # field. Either way the field records it and no phrase is sent.
        self.start_registration_run(until=hotkeys[3])
        self.s.execute("document.querySelector('#settings-hotkey').focus()")
        xdotool("key", "--clearmodifiers", "ctrl+shift+a")
        self.s.wait_for("return document.querySelector('#settings-hotkey').value === 'Ctrl+Shift+A'")
        # The phrase that held the combination is named as the one that loses it.
        self.s.wait_for("return document.body.innerText.includes('the phrase \u201c\u2068reply 0\u2069\u201d')")
        screenshot("hotkeys-taken-from-a-phrase.png")
        time.sleep(1.5)
        self.assertEqual(lines(log, "sent: "), [])
        self.assertEqual(lines(log, "paste"), [])

    def test_switching_phrase_hotkeys_off_during_a_registration_run_leaves_none_grabbed(self):
        hotkeys = self.add_hotkey_phrases(("Ctrl+Alt", "Ctrl+Shift", "Ctrl+Shift+Alt", "Alt+Shift"))
        self.s.execute("document.querySelector('.settings-toggle').click()")
        self.s.wait_for("return !!document.querySelector('[data-setting=\"phraseShortcuts\"]')")
        # The store's reload registers all 120; the switch goes off while that runs.
        self.start_registration_run(until=hotkeys[2])
        self.s.execute("document.querySelector('[data-setting=\"phraseShortcuts\"]').click()")
        time.sleep(3)
        held = [h for h in hotkeys + [PHRASE_HOTKEY]
                if self.s.invoke("plugin:global-shortcut|is_registered", {"shortcut": h}) != ["ok", False]]
        self.assertEqual(held, [])
        self.assertEqual(self.s.execute("return localStorage.getItem('phraseShortcutsEnabled')"), "false")

    def test_a_phrase_hotkey_on_the_paste_keystroke_stays_inert_and_pasting_works(self):
        kind, groups = self.s.invoke("get_all_groups")
        self.assertEqual(kind, "ok", groups)
        for n, hotkey in enumerate(("Ctrl+V", "control+v", "Ctrl+Return")):
            kind, phrase = self.s.invoke("create_phrase", {"text": f"grab {n}", "group_id": groups[0]["id"],
                                                           "hotkey": hotkey})
            self.assertEqual(kind, "ok", phrase)
        self.register_phrase_hotkeys_again()
        self.assertTrue(wait(lambda: self.s.invoke("plugin:global-shortcut|is_registered",
                                                   {"shortcut": PHRASE_HOTKEY}) == ["ok", True]))
        time.sleep(1)
        for hotkey in ("Ctrl+V", "Ctrl+Return"):
            self.assertEqual(self.s.invoke("plugin:global-shortcut|is_registered", {"shortcut": hotkey}),
                             ["ok", False], hotkey)
        log, xid = self.start_stand_in()
        self.assertEqual(self.s.invoke("send_text_to_window", {"hwnd": xid, "text": "hello there"}), ["ok", None])
        self.assertEqual(wait(lambda: lines(log, "sent: ")), ["sent: hello there\n"])
        time.sleep(1)
        self.assertEqual(lines(log, "sent: "), ["sent: hello there\n"])

    def test_the_show_hide_hotkey_hides_and_shows_the_window(self):
        self.assertTrue(self.visible())
        xdotool("key", "--clearmodifiers", "ctrl+shift+F11")
        self.assertTrue(wait(lambda: not self.visible()), "the hotkey did not hide the window")
        # Held past the guard and the key repeat: the release does not toggle again.
        time.sleep(0.5)
        xdotool("keydown", "ctrl+shift+F11")
        time.sleep(1.5)
        xdotool("keyup", "ctrl+shift+F11")
        self.assertTrue(wait(self.visible), "the hotkey did not show the window")
        time.sleep(1)
        self.assertTrue(self.visible())
        screenshot("hotkeys-shown-again.png")


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class TricklingPackage(QuietHandler):
    """Serves the package in slices with short pauses, so that the dialog is on
    screen long enough to be read; once the last byte is out, the manifest
    offers nothing any more (the restarted program must not update again)."""

    package = None
    on_served = None

    def do_GET(self):
        with open(self.package, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        step = max(1, len(data) // 60)
        try:
            for i in range(0, len(data), step):
                self.wfile.write(data[i:i + step])
                self.wfile.flush()
                time.sleep(0.1)
        finally:
            type(self).on_served()


class UpdateTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pellorin-e2e-hotkeys-update-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        # The running program is a copy; the package is the same program with a marker behind it.
        self.exe = os.path.join(self.dir, "bin", "pellorin")
        os.makedirs(os.path.dirname(self.exe))
        shutil.copy2(os.path.abspath(harness.BINARY), self.exe)
        self.package = os.path.join(self.dir, "pellorin.pkg")
        with open(self.exe, "rb") as f, open(self.package, "wb") as out:
            out.write(f.read() + MARKER)
        signature, pubkey = harness.sign_package(self.package, self.dir)

        handler = type("Handler", (TricklingPackage,), {"package": self.package,
                                                        "on_served": lambda: cloud.set_manifest(NO_UPDATE)})
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.addCleanup(self.server.shutdown)
        cloud.set_manifest({
            "version": "9.0.0", "notes": "Faster start-up and a new phrase list",
            "pub_date": "2026-12-01T10:00:00Z",
            "platforms": {"linux-x86_64": {"url": f"http://127.0.0.1:{self.server.server_port}/pellorin.pkg",
                                           "signature": signature}},
        })
        self.addCleanup(cloud.set_manifest, NO_UPDATE)

        self.old_binary = harness.BINARY
        harness.BINARY = self.exe
        self.addCleanup(setattr, harness, "BINARY", self.old_binary)
        self.app = App(cloud_settings(UPDATE_PUBKEY=pubkey))
        self.addCleanup(self.app.cleanup)

    def test_an_offered_update_shows_its_progress_and_restarts_into_the_new_version(self):
        s = self.app.start()
        [pid] = self.app.pids()
        dialog = "return document.querySelector('[data-testid=\"update-progress\"]')"
        s.wait_for(dialog + " !== null", timeout=30)
        self.assertEqual(s.execute(dialog + ".querySelector('[data-testid=\"update-version\"]').textContent"),
                         "9.0.0")
        self.assertIn("Faster start-up", s.execute(dialog + ".innerText"))

        # The percentage climbs while the package trickles in.
        percents = set()
        status = None

        def read():
            nonlocal status
            try:
                text = s.execute("const d = document.querySelector('[data-testid=\"update-progress\"]');"
                                 "if (!d) return null;"
                                 "const p = d.querySelector('[data-testid=\"update-percent\"]');"
                                 "return [p ? p.textContent : '', d.querySelector('[data-testid=\"update-status\"]')"
                                 ".innerText, d.querySelector('[data-testid=\"update-size\"]').textContent]")
            except Exception:
                return True  # the page is gone: the new image has taken over
            if text:
                percents.add(text[0])
                status = text[1]
                if "Installing" in text[1]:
                    return True
                if len(percents) == 4:
                    screenshot("update-progress.png")
            return False
        wait(read, timeout=120, step=0.2)
        middle = {p for p in percents if p not in ("0%", "100%", "")}
        self.assertGreaterEqual(len(middle), 2, percents)
        self.assertTrue(all(p.endswith("%") and "Infinity" not in p for p in percents), percents)

        def replaced_and_executed():
            try:
                target = os.readlink(f"/proc/{pid}/exe")
            except OSError:
                return False
            with open(self.exe, "rb") as f:
                return target == self.exe and f.read().endswith(MARKER)
        self.assertTrue(wait(replaced_and_executed, timeout=120), "the update was not installed and executed")
        self.assertEqual(self.app.pids(), [pid])
        # The new version shows its window again and holds the single-instance lock.
        self.assertIsNotNone(window_of(pid))
        self.assertTrue(wait(lambda: self.app.second_start()[0] == 0, timeout=30))
        self.assertEqual(self.app.pids(), [pid])
        screenshot("update-restarted.png")


if __name__ == "__main__":
    unittest.main()
