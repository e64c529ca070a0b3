"""The phrase list in the real window, end to end: a category, a group and a
phrase made through the screens; a click copies the phrase to the X11
clipboard; a double click sends it into a stand-in IM window; a drag in sort
mode changes the stored order; a search for "%" finds it literally. With
PELLORIN_E2E_SCREENS set, the main screens are saved there in the light and
the dark theme."""

import os
import subprocess
import time
import unittest

from harness import App
from ui import lines, wait, xdotool

BUILD = os.path.join(os.path.dirname(__file__), "..", "..", "build")
STAND_IN = os.environ.get("PELLORIN_IM_STAND_IN") or os.path.join(BUILD, "tests", "stand-in", "telegram-desktop")
SCREENS = os.environ.get("PELLORIN_E2E_SCREENS")

PHRASE_TEXT = "Your refund of 50% is on its way"


def run(*args, **kwargs):
    return subprocess.run(list(map(str, args)), capture_output=True, text=True, timeout=30, **kwargs)








def clipboard():
    return run("xclip", "-selection", "clipboard", "-o").stdout


def screenshot(name):
    if SCREENS:
        os.makedirs(SCREENS, exist_ok=True)
        run("import", "-window", "root", os.path.join(SCREENS, name))


# Clicks the first element of a CSS selector that holds the text, when one is given.
FIND_AND_CLICK = """
const [selector, text] = arguments;
const el = [...document.querySelectorAll(selector)].find(e => !text || e.textContent.includes(text));
if (!el) return false;
el.click();
return true;
"""


class PhraseListTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.cleanup)
        self.s = self.app.start()
        self.s.wait_for("return document.querySelectorAll('.phrase-card').length > 0")
        [self.pid] = self.app.pids()
        self.window = wait(lambda: xdotool("search", "--onlyvisible", "--pid", self.pid, check=False).split())[-1]

    # The page

    def js(self, body, *args):
        return self.s.execute(body, *args)

    def click(self, selector, text=None):
        ok = self.js(FIND_AND_CLICK, selector, text)
        self.assertTrue(ok, f"nothing to click at {selector} {text or ''}")

    def fill(self, selector, value):
        ok = self.js("const el = document.querySelector(arguments[0]); if (!el) return false;"
                     "el.focus(); el.value = arguments[1]; el.dispatchEvent(new Event('input', {bubbles: true}));"
                     "return true;", selector, value)
        self.assertTrue(ok, f"no field {selector}")

    def present(self, selector, text=None, timeout=10):
        return self.s.wait_for("const [selector, text] = arguments;"
                               "return [...document.querySelectorAll(selector)]"
                               ".some(e => !text || e.textContent.includes(text));", timeout, selector, text)

    def absent(self, selector, timeout=10):
        return self.s.wait_for("return !document.querySelector(arguments[0])", timeout, selector)

    def card_id(self, text):
        return self.js("return [...document.querySelectorAll('.phrase-card')]"
                       ".find(c => c.textContent.includes(arguments[0]))?.dataset.phraseId ?? null", text)

    # The real pointer

    def screen_point(self, selector, text=None):
        rect = self.js("const [selector, text] = arguments;"
                       "const el = [...document.querySelectorAll(selector)].find(e => !text || e.textContent.includes(text));"
                       "if (!el) return null; el.scrollIntoView({block: 'center'});"
                       "const r = el.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];",
                       selector, text)
        self.assertIsNotNone(rect, f"no element {selector} {text or ''}")
        values = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", self.window).split())
        return int(values["X"]) + int(rect[0]), int(values["Y"]) + int(rect[1])

    def pointer_click(self, selector, text=None, repeat=1):
        x, y = self.screen_point(selector, text)
        xdotool("mousemove", "--sync", x, y)
        time.sleep(0.2)
        xdotool("click", "--repeat", repeat, "--delay", 60, 1)

    # Building the library through the screens

    def open_categories(self):
        if not self.js("return !!document.querySelector('.category-chips')"):
            self.click(".category-header")
        self.present(".category-chips")

    def make_category(self, name):
        self.open_categories()
        self.click(".add-category-chip")
        self.present(".category-modal")
        self.fill("#category-name", name)
        self.click(".category-modal button[type=submit]")
        self.absent(".category-modal")
        self.open_categories()
        self.present(".category-chip", name)

    def make_phrase_in_new_group(self, group, category, text):
        self.click(".add-phrase")
        self.present(".phrase-modal")
        self.click(".add-group-button")
        self.present(".group-modal")
        self.fill("#group-name", group)
        self.fill("#group-category", category)
        self.present(".category-option", category)
        self.click(".category-option", category)
        self.click(".group-modal button[type=submit]")
        self.absent(".group-modal")
        self.s.wait_for("return document.querySelector('.phrase-modal .group-input').value.includes(arguments[0])",
                        10, group)
        self.fill(".phrase-textarea", text)
        self.click(".phrase-modal .save-button")
        self.absent(".phrase-modal")

    def stored_phrases(self):
        kind, phrases = self.s.invoke("get_all_phrases")
        self.assertEqual(kind, "ok", phrases)
        return phrases

    def test_manage_copy_send_sort_and_search(self):
        screenshot("phrases-light.png")
        self.make_category("Support")
        self.open_categories()
        self.click(".category-chip", "Support")
        self.make_phrase_in_new_group("Refunds", "Support", PHRASE_TEXT)

        kind, groups = self.s.invoke("get_all_groups")
        [refunds] = [g for g in groups if g["name"] == "Refunds"]
        kind, categories = self.s.invoke("get_all_categories")
        [support] = [c for c in categories if c["name"] == "Support"]
        self.assertEqual(refunds["category_id"], support["id"])
        [stored] = [p for p in self.stored_phrases() if p["text"] == PHRASE_TEXT]
        self.assertEqual(stored["group_id"], refunds["id"])
        self.present(".phrase-card", PHRASE_TEXT)

        # A click copies the phrase to the clipboard and confirms it.
        # xclip stays behind to serve what it put there, until the program takes the clipboard.
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input="before", text=True, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertEqual(clipboard(), "before")
        self.pointer_click(".phrase-card .text-line", PHRASE_TEXT)
        self.present(".copy-badge")
        self.assertEqual(wait(lambda: clipboard() == PHRASE_TEXT and clipboard()), PHRASE_TEXT)
        screenshot("phrases-copied-light.png")

        # A double click sends it into the IM window found in the foreground.
        log = os.path.join(self.app.home, "stand-in.log")
        stand_in = subprocess.Popen([STAND_IN, log], env=self.app.env)
        self.addCleanup(lambda: (stand_in.kill(), stand_in.wait(10)))
        ready = wait(lambda: lines(log, "ready "))
        self.assertTrue(ready, "the stand-in IM window did not come up")
        xdotool("windowactivate", "--sync", ready[0].split()[1])
        # The docking poll takes the stand-in as its target.
        self.assertTrue(wait(lambda: self.js("return document.querySelector('#app').__vue_app__.config"
                                             ".globalProperties.$pinia._s.get('app').attachedApp !== null")),
                        "the stand-in did not become the target")
        self.pointer_click(".phrase-card .text-line", PHRASE_TEXT, repeat=2)
        sent = wait(lambda: lines(log, "sent: "))
        self.assertEqual(sent, [f"sent: {PHRASE_TEXT}\n"])

        # A search for "%" finds only the phrase that holds one.
        self.fill(".search-input", "%")
        self.present(".search-banner", "(1 result)")
        self.assertEqual(self.js("return [...document.querySelectorAll('.phrase-card .text-line')]"
                                 ".map(e => e.textContent.trim())"), [PHRASE_TEXT])
        screenshot("phrases-search-light.png")
        self.click(".clear-search")

        # Sort mode: dragging the second guide phrase above the first stores the new order.
        self.open_categories()
        self.click(".default-chip")
        self.click(".sort-toggle")
        self.present(".drag-handle")
        first_section = self.js("return document.querySelector('.group-section').dataset.groupId")
        order = [p["id"] for p in self.stored_phrases() if p["group_id"] == first_section]
        self.assertGreaterEqual(len(order), 2)
        handles = f"[data-group-id='{first_section}'] .phrase-item"
        x0, y0 = self.screen_point(f"{handles}:nth-child(2) .drag-handle")
        x1, y1 = self.screen_point(f"{handles}:nth-child(1) .drag-handle")
        xdotool("mousemove", "--sync", x0, y0)
        xdotool("mousedown", 1)
        for step in range(1, 11):
            xdotool("mousemove", "--sync", x0, y0 + (y1 - 8 - y0) * step // 10)
            time.sleep(0.05)
        screenshot("phrases-dragging-light.png")
        xdotool("mouseup", 1)
        moved = wait(lambda: [p["id"] for p in self.stored_phrases() if p["group_id"] == first_section][:2]
                     == [order[1], order[0]])
        self.assertTrue(moved, "the drop did not store the new order")
        self.s.wait_for("return document.querySelector(arguments[0]).dataset.phraseId === arguments[1]", 10,
                        f"[data-group-id='{first_section}'] .phrase-card", order[1])


class ScreensTest(unittest.TestCase):
    """The main screens in both themes, for looking at."""

    def setUp(self):
        if not SCREENS:
            self.skipTest("PELLORIN_E2E_SCREENS is not set")
        self.app = App()
        self.addCleanup(self.app.cleanup)
        self.s = self.app.start()
        self.s.wait_for("return document.querySelectorAll('.phrase-card').length > 0")

    def click(self, selector, text=None):
        return self.s.execute(FIND_AND_CLICK, selector, text)

    def context(self, selector):
        return self.s.execute("const el = document.querySelector(arguments[0]); const r = el.getBoundingClientRect();"
                              "el.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true,"
                              " clientX: r.left + r.width * 0.6, clientY: r.top + r.height / 2})); return true;",
                              selector)

    def settle(self):
        time.sleep(0.6)

    def test_screens_in_both_themes(self):
        for theme in ("light", "dark"):
            with self.subTest(theme=theme):
                self.s.execute("localStorage.setItem('theme', arguments[0])", theme)
                self.s.refresh()
                self.s.wait_for("return document.querySelectorAll('.phrase-card').length > 0")
                self.settle()
                screenshot(f"list-{theme}.png")
                self.click(".category-header")
                self.settle()
                screenshot(f"categories-open-{theme}.png")
                self.click(".category-header")
                self.context(".phrase-card")
                self.settle()
                screenshot(f"phrase-menu-{theme}.png")
                self.click(".menu-overlay")
                self.context(".group-header")
                self.click(".select-phrases")
                self.click(".phrase-card .card-body")
                self.settle()
                screenshot(f"selection-{theme}.png")
                self.click(".selection-cancel")
                self.click(".sort-toggle")
                self.settle()
                screenshot(f"sort-mode-{theme}.png")
                self.click(".sort-toggle")
                self.context(".phrase-card")
                self.click(".move-phrase")
                self.settle()
                screenshot(f"move-dialog-{theme}.png")
                self.click(".move-dialog .cancel-button")
                self.context(".phrase-card")
                self.click(".delete-phrase")
                self.settle()
                screenshot(f"delete-confirm-{theme}.png")
                self.click(".delete-phrase-confirm .confirm-cancel")


if __name__ == "__main__":
    unittest.main()
