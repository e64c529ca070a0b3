"""The real front end's shell, end to end: the program starts in each of the
five interface languages and in the light and the dark theme (screenshots of
the main window under build/screens/), the title bar's minimise button
minimises the window (its close button is tried in test_tray, with and
without a tray host), a drag on the bar's free surface moves it (on its title
it does not), and docking follows a stand-in IM window and stops when
auto attach is switched off."""

import os
import subprocess
import time
import unittest

from harness import App
from ui import lines, wait, xdotool

BUILD = os.path.join(os.path.dirname(__file__), "..", "..", "build")
STAND_IN = os.environ.get("PELLORIN_IM_STAND_IN") or os.path.join(BUILD, "tests", "stand-in", "telegram-desktop")
SCREENS = os.environ.get("PELLORIN_E2E_SCREENS") or os.path.join(BUILD, "screens")

LANGUAGES = ("en", "zh-CN", "zh-TW", "ko", "ja")
# The shell has started when the phrase view has drawn the guide phrases.
LIST_DRAWN = "return document.querySelectorAll('[data-phrase-id]').length > 0"








def window_of(pid):
    found = wait(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                                        capture_output=True, text=True).stdout.split())
    return found[-1] if found else None


def geometry(xid):
    values = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", xid).split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def shoot(xid, name):
    """The main window's picture, cut from the screen."""
    os.makedirs(SCREENS, exist_ok=True)
    x, y, w, h = geometry(xid)
    path = os.path.join(SCREENS, name)
    subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", path],
                   check=True, timeout=30)
    return path


class LanguageAndThemeTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.cleanup)

    def start_with(self, storage):
        """A start with these web-storage values in place (set, then restart)."""
        s = self.app.start()
        for key, value in storage.items():
            s.execute("localStorage.setItem(arguments[0], arguments[1])", key, value)
        self.app.stop()
        s = self.app.start()
        self.assertTrue(s.wait_for(LIST_DRAWN), "the phrase list was not drawn")
        # The root window's start has finished once the language is applied.
        s.wait_for("return document.querySelector('.auto-attach').title !== ''")
        return s

    def test_each_language_in_the_light_and_the_dark_theme(self):
        tooltips = {}
        for code in LANGUAGES:
            for theme in ("light", "dark"):
                with self.subTest(language=code, theme=theme):
                    s = self.start_with({"locale": code, "theme": theme})
                    self.assertTrue(wait(lambda: s.execute(
                        "return document.documentElement.classList.contains('dark')") == (theme == "dark")))
                    self.assertEqual(s.execute("return !!document.querySelector('.app-root.dark')"), theme == "dark")
                    title = s.execute("return document.querySelector('[data-drag-region] h1').textContent")
                    self.assertEqual(title, "Pellorin")
                    tooltips.setdefault(code, s.execute("return document.querySelector('.auto-attach').title"))
                    # The page's texts are in the language: no message key shows through.
                    body = s.execute("return document.body.innerText")
                    self.assertNotRegex(body, r"\b(app|phrases|user|common|categories|groups)\.[a-z]+[A-Za-z.]*\b")
                    [pid] = self.app.pids()
                    path = shoot(window_of(pid), f"shell-{code}-{theme}.png")
                    self.assertGreater(os.path.getsize(path), 1000)
                    self.app.stop()
        self.assertEqual(tooltips["en"], "Auto Attach Enabled")
        self.assertEqual(len(set(tooltips.values())), len(LANGUAGES), tooltips)

    def test_the_settings_button_switches_views_and_back(self):
        s = self.start_with({})
        s.execute("document.querySelector('.settings-toggle').click()")
        self.assertTrue(s.wait_for("return !document.querySelector('[data-phrase-id]')"))
        time.sleep(0.8)  # the fade out and in
        [pid] = self.app.pids()
        shoot(window_of(pid), "shell-settings-en-light.png")
        s.execute("document.querySelector('.settings-toggle').click()")
        self.assertTrue(s.wait_for(LIST_DRAWN))

    def test_minimize_minimizes(self):
        s = self.start_with({})
        s.execute("document.querySelector('.title-btn.minimize').click()")
        self.assertTrue(wait(lambda: s.invoke("plugin:window|is_minimized") == ["ok", True]))


class TitleBarDragTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.cleanup)
        self.s = self.app.start()
        self.assertTrue(self.s.wait_for(LIST_DRAWN))
        [pid] = self.app.pids()
        self.main = window_of(pid)

    def drag_from(self, selector_or_point):
        """Presses at a point of the page and moves the pointer 120 px right, 80 px down."""
        if isinstance(selector_or_point, str):
            x, y = self.s.execute("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                                  "return [r.left + r.width / 2, r.top + r.height / 2]", selector_or_point)
        else:
            x, y = selector_or_point
        wx, wy, _, _ = geometry(self.main)
        x0, y0 = wx + int(x), wy + int(y)
        xdotool("mousemove", "--sync", x0, y0)
        xdotool("mousedown", 1)
        for step in range(1, 9):
            xdotool("mousemove", "--sync", x0 + 15 * step, y0 + 10 * step)
            time.sleep(0.05)
        time.sleep(0.3)
        xdotool("mouseup", 1)
        time.sleep(0.5)

    def test_the_free_surface_of_the_bar_moves_the_window_and_its_title_does_not(self):
        before = geometry(self.main)[:2]
        self.drag_from("[data-drag-region] h1")
        self.assertEqual(geometry(self.main)[:2], before)
        # Between the two groups of the bar: its own surface.
        left = self.s.execute("const a = document.querySelector('[data-drag-region] h1').getBoundingClientRect();"
                              "const b = document.querySelector('.auto-attach').getBoundingClientRect();"
                              "return [(a.right + b.left) / 2, a.top + a.height / 2]")
        self.drag_from(left)
        after = geometry(self.main)[:2]
        self.assertTrue(wait(lambda: geometry(self.main)[:2] != before), (before, after))


class DockingTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.cleanup)
        self.s = self.app.start()
        self.assertTrue(self.s.wait_for(LIST_DRAWN))
        [pid] = self.app.pids()
        self.main = window_of(pid)
        log = os.path.join(self.app.home, "stand-in.log")
        stand_in = subprocess.Popen([STAND_IN, log], env=self.app.env)
        self.addCleanup(lambda: (stand_in.kill(), stand_in.wait(10)))
        ready = wait(lambda: lines(log, "ready "))
        self.assertTrue(ready, "the stand-in IM window did not come up")
        self.chat = int(ready[0].split()[1])

    def beside_chat(self):
        left, top, width, _ = geometry(self.chat)
        x, y, _, _ = geometry(self.main)
        return abs(x - (left + width)) <= 40 and abs(y - top) <= 60

    def test_the_window_docks_beside_the_chat_and_follows_it(self):
        xdotool("windowactivate", "--sync", self.chat)
        self.assertTrue(wait(self.beside_chat), "the main window did not dock beside the stand-in")
        shoot(self.main, "shell-docked.png")
        xdotool("windowmove", "--sync", self.chat, 300, 200)
        xdotool("windowactivate", "--sync", self.chat)
        self.assertTrue(wait(self.beside_chat), "the main window did not follow the stand-in")

        # Auto attach off: the chat moves, the main window stays.
        self.s.execute("document.querySelector('.auto-attach').click()")
        self.assertEqual(self.s.execute("return document.querySelector('.auto-attach').title"),
                         "Auto Attach Disabled")
        self.assertEqual(self.s.execute("return localStorage.getItem('autoAttachEnabled')"), "false")
        before = geometry(self.main)[:2]
        xdotool("windowmove", "--sync", self.chat, 150, 120)
        xdotool("windowactivate", "--sync", self.chat)
        time.sleep(3)  # past a poll and many tracking periods
        self.assertEqual(geometry(self.main)[:2], before)


if __name__ == "__main__":
    unittest.main()
