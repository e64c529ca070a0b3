"""End to end: the page switches the selection capture on, the user selects
text with Ctrl held in another program (a GtkTextView of its own process),
and the page's listener receives "selection://mouse-selected_text"; after the
switch is off, nothing arrives."""

import os
import subprocess
import unittest

from harness import App
from ui import HANG_LIMIT, wait_until

TARGET = os.environ.get("PELLORIN_SELECTION_TARGET") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "tests", "stand-in", "hook_selection_target")
EVENT = "selection://mouse-selected_text"


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True, timeout=HANG_LIMIT)


class SelectionTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.s = self.app.start()
        self.target = None

    def tearDown(self):
        if self.target:
            self.target.kill()
            self.target.wait()
            self.target.stdout.close()
        self.app.cleanup()

    def start_target(self):
        """The target's window in front: the points of "alpha beta gamma" it prints."""
        self.target = subprocess.Popen([TARGET, "selection-target", "Selection target"],
                                       stdout=subprocess.PIPE, text=True)
        ready = self.target.stdout.readline().split()
        self.assertEqual(ready[:1], ["ready"], ready)
        x0, y0, x1, y1, x2, y2 = map(int, ready[1:7])
        self.away = (x2, y2)
        found = subprocess.run(["xdotool", "search", "--sync", "--name", "^Selection target$"],
                               capture_output=True, text=True, timeout=HANG_LIMIT).stdout.split()
        self.assertTrue(found, "no target window")
        xdotool("windowactivate", "--sync", found[0])
        return x0, y0, x1, y1

    def ctrl_drag(self, x0, y0, x1, y1):
        # A plain click inside "gamma" first, far from where the drag starts:
        # drags in quick succession would otherwise make the view see a
        # double or triple click (a word or the whole line selected).
        xdotool("mousemove", "--sync", *self.away)
        xdotool("click", "1")
        xdotool("keydown", "ctrl")
        xdotool("mousemove", "--sync", x0, y0)
        xdotool("mousedown", "1")
        for i in range(1, 6):
            xdotool("mousemove", "--sync", x0 + (x1 - x0) * i // 5, y1)
        xdotool("mouseup", "1")
        xdotool("keyup", "ctrl")

    def seen(self):
        return self.s.execute("return window.__seen.slice()")

    def test_a_ctrl_drag_elsewhere_reaches_the_page_while_the_switch_is_on(self):
        self.s.execute_async(
            "const done = arguments[1]; window.__seen = [];"
            "window.__PELLORIN__.listen(arguments[0], e => window.__seen.push(e.payload)).then(() => done(true));",
            EVENT)
        self.assertEqual(self.s.invoke("selection_start"), ["ok", False])
        x0, y0, x1, y1 = self.start_target()
        self.ctrl_drag(x0, y0, x1, y1)
        first = {"text": "alpha beta", "x": x1, "y": y1}
        self.assertEqual(wait_until(self.seen), [first])

        self.assertEqual(self.s.invoke("selection_stop"), ["ok", None])
        self.ctrl_drag(x0, y0, x1, y1)
        # Switched on again, a drag that ends a pixel lower arrives behind
        # anything the drag above sent: only it may follow the first.
        self.assertEqual(self.s.invoke("selection_start")[0], "ok")
        self.ctrl_drag(x0, y0, x1, y1 + 1)
        self.assertTrue(wait_until(lambda: len(self.seen()) >= 2), self.seen())
        self.assertEqual(self.seen(), [first, {"text": "alpha beta", "x": x1, "y": y1 + 1}])


if __name__ == "__main__":
    unittest.main()
