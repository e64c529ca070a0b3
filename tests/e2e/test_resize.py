"""End-to-end: the frameless window resized with the mouse from its edges and
corners (the window manager's own resize, started from the border of the web
view), down to 350 x 600 and no smaller, and the size kept in the window state
for the next start; a maximised window has no border to resize from."""

import json
import os
import time
import unittest

from harness import App
from ui import wait, xdotool

LIST_DRAWN = "return document.querySelectorAll('[data-phrase-id]').length > 0"


class ResizeTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.cleanup)
        self.s = self.app.start()
        self.assertTrue(self.s.wait_for(LIST_DRAWN))

    def geometry(self):
        _, at = self.s.invoke("plugin:window|outer_position")
        _, size = self.s.invoke("plugin:window|inner_size")
        return at["x"], at["y"], size["width"], size["height"]

    def drag(self, x0, y0, dx, dy):
        """Presses at a point of the screen and moves the pointer by (dx, dy) in steps."""
        xdotool("mousemove", "--sync", x0, y0)
        time.sleep(0.2)
        xdotool("mousedown", 1)
        for step in range(1, 11):
            xdotool("mousemove", "--sync", x0 + dx * step // 10, y0 + dy * step // 10)
            time.sleep(0.03)
        time.sleep(0.3)
        xdotool("mouseup", 1)

    def settled(self, want):
        """Waits for the size to be `want` (width, height); answers the last size seen."""
        got = wait(lambda: self.geometry()[2:] == want and self.geometry()[2:])
        return got or self.geometry()[2:]

    def test_the_lists_scroll_bars_stand_clear_of_the_resize_border(self):
        # The border takes presses on the window's outer 4 px: a scroll bar drawn
        # there could not be dragged.
        for view in ("section-list", "settings-tab"):
            if view == "settings-tab":
                self.s.execute("document.querySelector('.settings-toggle').click()")
                self.assertTrue(self.s.wait_for("return !!document.querySelector('.settings-tab')"))
            right = self.s.execute(
                f"const e = document.querySelector('.{view}'); return e && e.getBoundingClientRect().right")
            self.assertIsNotNone(right, view)
            self.assertLessEqual(right, self.s.execute("return window.innerWidth") - 4, view)

    def test_edges_and_corners_resize_down_to_the_smallest_size_which_is_kept(self):
        self.assertEqual(self.s.invoke("set_current_window_position",
                                       {"x": 200, "y": 100, "width": 350, "height": 800}), ["ok", None])
        self.assertEqual(self.settled((350, 800)), (350, 800))
        x, y, w, h = self.geometry()
        # The right edge, 2 px inside the window, 120 px to the right.
        self.drag(x + w - 2, y + h // 2, 120, 0)
        self.assertEqual(self.settled((470, 800)), (470, 800))
        # The bottom edge pulled up by 400 px stops at the smallest height.
        x, y, w, h = self.geometry()
        self.drag(x + w // 2, y + h - 2, 0, -400)
        self.assertEqual(self.settled((470, 600)), (470, 600))
        # The left edge pulled in by 300 px stops at the smallest width.
        x, y, w, h = self.geometry()
        self.drag(x + 1, y + h // 2, 300, 0)
        self.assertEqual(self.settled((350, 600)), (350, 600))
        # The bottom-right corner: both at once.
        x, y, w, h = self.geometry()
        self.drag(x + w - 2, y + h - 2, 50, 60)
        self.assertEqual(self.settled((400, 660)), (400, 660))
        # Just inside the border the press is the page's: nothing is resized.
        x, y, w, h = self.geometry()
        self.drag(x + w - 12, y + h // 2, 80, 0)
        time.sleep(0.5)
        self.assertEqual(self.geometry()[2:], (400, 660))

        # The size is kept in the window state and comes back at the next start.
        self.app.stop()
        with open(os.path.join(self.app.data_dir, ".window-state.json")) as f:
            state = json.load(f)["main"]
        self.assertEqual((state["width"], state["height"]), (400, 660))
        self.s = self.app.start()
        self.assertTrue(self.s.wait_for(LIST_DRAWN))
        self.assertEqual(self.settled((400, 660)), (400, 660))

    def test_a_maximised_window_has_no_resize_border(self):
        self.assertEqual(self.s.invoke("plugin:window|internal_toggle_maximize"), ["ok", None])
        self.assertTrue(wait(lambda: self.s.invoke("plugin:window|is_maximized") == ["ok", True]))
        self.assertEqual(self.settled((1920, 1080)), (1920, 1080))
        self.drag(1919, 540, -200, 0)
        time.sleep(0.5)
        self.assertEqual(self.geometry()[2:], (1920, 1080))
        self.assertEqual(self.s.invoke("plugin:window|is_maximized"), ["ok", True])
        # Back to its size, the border is there again.
        self.assertEqual(self.s.invoke("plugin:window|internal_toggle_maximize"), ["ok", None])
        self.assertEqual(self.settled((350, 800)), (350, 800))
        x, y, w, h = self.geometry()
        self.drag(x + w - 2, y + h // 2, 60, 0)
        self.assertEqual(self.settled((410, 800)), (410, 800))


if __name__ == "__main__":
    unittest.main()
