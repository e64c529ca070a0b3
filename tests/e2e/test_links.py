"""End-to-end: a link in the page to another origin, clicked with "_blank" as
its target or with Ctrl held, opens with the system's default handler (a
stand-in browser set as the private user's default); a plain click on such a
link, or a click with Alt held, opens nothing and leaves the page where it is."""

import os
import unittest

from harness import App
from ui import refused_navigations, wait_until

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


class LinkTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.app.use_stand_in_browser()
        self.log = self.app.browser_log
        self.s = self.app.start()
        self.s.wait_for("return document.readyState === 'complete'")

    def tearDown(self):
        self.app.cleanup()

    def opened(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [line.strip() for line in f if line.startswith("open ")]

    def add_link(self, link_id, href, target=None):
        self.s.execute(
            "const a = document.createElement('a');"
            "a.id = arguments[0]; a.href = arguments[1]; a.textContent = arguments[0];"
            "if (arguments[2]) a.target = arguments[2];"
            "a.style = 'position:fixed;top:' + (40 + 40 * document.querySelectorAll('a.t').length) +"
            "  'px;left:20px;z-index:99999;font-size:20px;background:#fff';"
            "a.className = 't'; document.body.appendChild(a);", link_id, href, target)
        return self.s._r("POST", "/element", {"using": "css selector", "value": "#" + link_id})[ELEMENT]

    def click(self, element, modifier=None):
        if modifier is None:
            self.s._r("POST", f"/element/{element}/click", {})
            return
        pointer = [{"type": "pointerMove", "origin": {ELEMENT: element}, "x": 0, "y": 0},
                   {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
        keys = [{"type": "keyDown", "value": modifier}] + [{"type": "pause"}] * 3 + [{"type": "keyUp", "value": modifier}]
        self.s._r("POST", "/actions", {"actions": [
            {"type": "key", "id": "keyboard", "actions": keys},
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
             "actions": [{"type": "pause"}] + pointer + [{"type": "pause"}]}]})
        self.s._r("DELETE", "/actions")

    def wait_opened(self, count):
        wait_until(lambda: len(self.opened()) >= count)
        return self.opened()

    def test_blank_and_ctrl_clicks_open_with_the_default_handler(self):
        start = self.s.url()
        blank = self.add_link("blank", "https://example.invalid/blank-target", "_blank")
        self.click(blank)
        self.assertEqual(self.wait_opened(1), ["open https://example.invalid/blank-target"])

        ctrl = self.add_link("ctrl", "https://example.invalid/with-ctrl")
        self.click(ctrl, "\ue009")  # Control
        self.assertEqual(self.wait_opened(2)[1:], ["open https://example.invalid/with-ctrl"])

        # A plain click and an Alt click open nothing, and the page stays: the
        # view refuses each navigation, and what it refuses it does not open.
        refused = refused_navigations(self.app)
        before = refused()
        plain = self.add_link("plain", "https://example.invalid/plain")
        self.click(plain)
        alt = self.add_link("alt", "https://example.invalid/with-alt", "_blank")
        self.click(alt, "\ue00a")  # Alt
        self.assertTrue(wait_until(lambda: refused() >= before + 2), "the clicks were not refused")
        self.assertEqual(len(self.opened()), 2, self.opened())
        self.assertEqual(self.s.url(), start)


if __name__ == "__main__":
    unittest.main()
