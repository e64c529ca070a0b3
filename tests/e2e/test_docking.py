"""End-to-end: docking the real main window beside a stand-in IM window while
the main window is hidden in the tray. The window must come back at the
target's corner, and at the size asked, not where it was hidden."""

import os
import subprocess
import time
import unittest

from harness import App
from ui import HANG_LIMIT, Page, lines, wait_line, wait_until, xdotool

STAND_IN = os.environ.get("PELLORIN_IM_STAND_IN")


def wait_value(read, want, timeout=HANG_LIMIT):
    deadline = time.monotonic() + timeout
    got = read()
    while got != want and time.monotonic() < deadline:
        time.sleep(0.1)
        got = read()
    return got


@unittest.skipUnless(STAND_IN, "the stand-in IM client is not built")
class HiddenDockingTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.s = self.app.start()
        self.s.wait_for("return !!document.querySelector('[data-drag-region]')")
        log = os.path.join(self.app.home, "stand-in.log")
        self.im = subprocess.Popen([STAND_IN, log], env=self.app.env)
        self.hwnd = int(wait_line(log, "ready ").split()[1])

    def tearDown(self):
        self.im.kill()
        self.im.wait()
        self.app.cleanup()

    def position(self):
        return self.s.invoke("plugin:window|outer_position")

    def test_attach_while_hidden_ends_at_the_targets_corner(self):
        kind, rect = self.s.invoke("get_window_rect", {"hwnd": self.hwnd})
        self.assertEqual(kind, "ok", rect)
        # Somewhere else first, then into the tray.
        self.assertEqual(self.s.invoke("set_current_window_position",
                                       {"x": 40, "y": 30, "width": 0, "height": 0}), ["ok", None])
        wait_value(self.position, ["ok", {"x": 40, "y": 30}])
        self.assertEqual(self.s.invoke("plugin:window|hide"), ["ok", None])

        self.assertEqual(self.s.invoke("attach_to_window", {"hwnd": self.hwnd}), ["ok", None])
        self.assertEqual(self.s.invoke("plugin:window|is_visible"), ["ok", True])
        want = ["ok", {"x": rect["right"], "y": rect["top"]}]
        self.assertEqual(wait_value(self.position, want), want)
        time.sleep(0.5)  # and it stays there once the window manager has placed it
        self.assertEqual(self.position(), want)

    def test_a_move_and_resize_while_hidden_are_kept_when_shown(self):
        self.assertEqual(self.s.invoke("plugin:window|hide"), ["ok", None])
        self.assertEqual(self.s.invoke("set_current_window_position",
                                       {"x": 150, "y": 120, "width": 380, "height": 640}), ["ok", None])
        self.assertEqual(self.s.invoke("plugin:window|show"), ["ok", None])
        want = ["ok", {"x": 150, "y": 120}]
        self.assertEqual(wait_value(self.position, want), want)
        size = ["ok", {"width": 380, "height": 640}]
        self.assertEqual(wait_value(lambda: self.s.invoke("plugin:window|inner_size"), size), size)


    def test_beside_a_chat_near_the_bottom_the_whole_panel_stays_on_the_screen(self):
        # A short chat low on the 1920 x 1080 screen: the docked panel is at least
        # 600 px tall, so at the chat's top it would run 320 px below the edge.
        xdotool("windowsize", self.hwnd, 800, 250)
        xdotool("windowmove", self.hwnd, 100, 800)
        xdotool("windowactivate", "--sync", self.hwnd)
        top = lambda: self.s.invoke("get_window_rect", {"hwnd": self.hwnd})[1]["top"]
        self.assertEqual(wait_value(top, 800), 800)
        _, rect = self.s.invoke("get_window_rect", {"hwnd": self.hwnd})
        # The page's own docking: the 2 s poll attaches, the 50 ms tracking follows.
        docked = lambda: self.position()[1]["x"] == rect["right"]
        self.assertTrue(wait_until(docked), self.position())
        outer = lambda: (self.position()[1], self.s.invoke("plugin:window|outer_size")[1])
        at, size = outer()
        self.assertGreaterEqual(at["y"], 0)
        self.assertLessEqual(at["y"] + size["height"], 1080, (at, size))
        # Back in the chat, the tracking makes the panel as tall as the chat, which
        # is less than its smallest height of 600: it still ends at the screen's edge.
        xdotool("windowactivate", "--sync", self.hwnd)
        want = ({"x": rect["right"], "y": 480}, {"width": 350, "height": 600})
        self.assertEqual(wait_value(outer, want), want)
        time.sleep(1)  # a few tracking ticks later it still stands there
        self.assertEqual(outer(), want)

    def main_window(self):
        """The X window of the program's main window."""
        [pid] = self.app.pids()
        return xdotool("search", "--onlyvisible", "--pid", pid).split()[-1]

    def test_a_docked_panel_moved_or_resized_by_another_program_is_put_back(self):
        xdotool("windowactivate", "--sync", self.hwnd)
        _, rect = self.s.invoke("get_window_rect", {"hwnd": self.hwnd})
        placed = lambda: (self.position()[1], self.s.invoke("plugin:window|outer_size")[1]["height"])
        docked = lambda: self.position()[1]["x"] == rect["right"]
        self.assertTrue(wait_until(docked, timeout=10), self.position())
        time.sleep(0.5)  # a few tracking ticks: it stands still beside the chat
        at = placed()
        main = self.main_window()
        # Moved and then resized by another program while the chat stays in front.
        for change in (("windowmove", main, 40, 30), ("windowsize", main, 400, 300)):
            xdotool(*change)
            self.assertEqual(xdotool("getactivewindow").strip(), str(self.hwnd))
            self.assertEqual(wait_value(placed, at), at, change[0])
        time.sleep(0.5)
        self.assertEqual(placed(), at)

    def test_no_tracking_timer_runs_while_the_panel_has_the_focus(self):
        xdotool("windowactivate", "--sync", self.hwnd)
        right = self.s.invoke("get_window_rect", {"hwnd": self.hwnd})[1]["right"]
        self.assertTrue(wait_until(lambda: self.position()[1]["x"] == right, timeout=10), self.position())
        main = self.main_window()
        # The page's 50 ms timers started from now on, while they run.
        self.s.execute(
            "const set = window.setInterval, clear = window.clearInterval; window.__ticking = new Set();"
            "window.setInterval = (fn, ms, ...rest) => { const id = set(fn, ms, ...rest);"
            " if (ms === 50) window.__ticking.add(id); return id };"
            "window.clearInterval = (id) => { window.__ticking.delete(id); return clear(id) };")
        ticking = lambda: self.s.execute("return window.__ticking.size")
        focused = lambda: self.s.execute("return document.hasFocus()")
        for turn in range(2):
            xdotool("windowactivate", "--sync", main)
            self.assertTrue(wait_until(focused, timeout=5), f"turn {turn}: the panel did not take the focus")
            self.assertEqual(wait_value(ticking, 0), 0, f"turn {turn}: a tracking timer runs beside the focus")
            xdotool("windowactivate", "--sync", self.hwnd)
            self.assertEqual(wait_value(ticking, 1), 1, f"turn {turn}: the tracking did not start again")


@unittest.skipUnless(STAND_IN, "the stand-in IM client is not built")
class KeyboardStaysWithTheChatTest(unittest.TestCase):
    """Docking beside a chat must not take the keyboard from it: every key
    typed into the chat while the panel attaches to it arrives there."""

    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.cleanup)
        self.s = self.app.start()
        self.s.wait_for("return !!document.querySelector('[data-drag-region]')")
        self.page = Page(self.s)
        self.chats = []
        for name in ("a", "b"):
            log = os.path.join(self.app.home, f"chat-{name}.log")
            chat = subprocess.Popen([STAND_IN, log], env=self.app.env)
            self.addCleanup(lambda chat=chat: (chat.kill(), chat.wait(10)))
            self.chats.append((int(wait_line(log, "ready ").split()[1]), log))

    def attached_to(self):
        return (self.page.store("store.attachedApp") or {}).get("hwnd")

    def test_every_key_typed_across_a_re_attach_reaches_the_chat(self):
        for turn, (chat, log) in enumerate(self.chats * 2):
            xdotool("windowactivate", "--sync", chat)
            text = f"turn{turn}-" + "abcdefghijklmnopqrstuvwxyz0123"
            # Typed over 4 s, across the next poll of the IM window (every
            # 2 s), which attaches the panel beside this chat.
            typing = subprocess.Popen(["xdotool", "type", "--delay", "110", text])
            self.assertTrue(wait_until(lambda: self.attached_to() == chat),
                            f"turn {turn}: the panel did not attach to the chat")
            self.assertEqual(typing.wait(30), 0)
            time.sleep(0.3)
            xdotool("key", "Return")
            sent = wait_until(lambda: lines(log, "sent: "))
            self.assertTrue(sent, f"turn {turn}: the Enter did not reach the chat")
            self.assertEqual(sent[-1].rstrip("\n"), "sent: " + text, f"turn {turn}")
            with open(log, "w"):
                pass  # the next turn reads only its own line


if __name__ == "__main__":
    unittest.main()
