"""The phrase list in the real window, end to end: a category, a group and a
phrase made through the screens; a click copies the phrase to the X11
clipboard; a double click sends it into a stand-in IM window; a drag in sort
mode changes the stored order; a search for "%" finds it literally. The main
screens open in the light and the dark theme, painted in it (with
PELLORIN_E2E_SCREENS set, saved there)."""

import os
import subprocess
import time
import unittest

from harness import App
from ui import lines, wait, xdotool
import test_browser_sends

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
        self.assertEqual(self.js("return [...document.querySelectorAll('.result-layer .phrase-card .text-line')]"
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


def tearDownModule():
    # The runtime folder of the accessibility bus CoveredListTest started.
    test_browser_sends.tearDownModule()


# The texts (names and text) of the accessible objects of a process, read
# from the accessibility bus by the system's Python, which has the AT-SPI
# bindings.
ACCESSIBLE_TEXTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "accessible_texts.py")


class CoveredListTest(unittest.TestCase):
    """While a search shows its results over the whole list, Tab, Shift+Tab
    and the accessibility tree reach the results and never a card of the
    covered list; after the clear, the whole list is reachable again and the
    results' layer, out of the window, is not."""

    @classmethod
    def setUpClass(cls):
        test_browser_sends.own_accessibility_bus()
        cls.app = App()
        cls.s = cls.app.start()
        cls.s.wait_for("return document.querySelectorAll('.phrase-card').length > 1")
        [cls.pid] = cls.app.pids()

    @classmethod
    def tearDownClass(cls):
        cls.app.cleanup()

    def js(self, body, *args):
        return self.s.execute(body, *args)

    def accessible_texts(self):
        p = subprocess.run(["/usr/bin/python3", ACCESSIBLE_TEXTS, str(self.pid)], capture_output=True, text=True,
                           timeout=120, env=self.app.env)
        self.assertEqual(p.returncode, 0, p.stderr)
        return set(p.stdout.splitlines())

    def card_texts(self, within):
        """The texts of the one-line cards drawn `within`, each an object of its own for a screen reader."""
        return self.js("return [...document.querySelectorAll(arguments[0] + ' .phrase-card .text-line')]"
                       ".map(e => e.textContent.trim()).filter((t) => t && !t.includes('\\n'))", within)

    def focused(self):
        """The focused element: its classes, and whether it is in the whole list, or in the results."""
        return self.js("const a = document.activeElement;"
                       "return [String(a.className), !!a.closest('.section-list'), !!a.closest('.result-layer')]")

    def press(self, keys):
        active = next(iter(self.s._r("GET", "/element/active").values()))
        self.s._r("POST", f"/element/{active}/value", {"text": keys})

    def walk(self, keys, until):
        """Presses `keys` until the focus is on an element of class `until`; the elements focused on the way."""
        seen = []
        for _ in range(500):
            self.press(keys)
            seen.append(self.focused())
            if until in seen[-1][0].split():
                return seen
        self.fail(f"the focus never came to .{until}: {seen[-5:]}")

    def test_tab_and_screen_readers_reach_the_results_and_not_the_covered_list(self):
        whole = self.card_texts(".section-list")
        self.assertGreater(len(whole), 1)
        self.assertEqual(set(whole) - self.accessible_texts(), set())
        # A word of the first card that not every card holds.
        word = self.js("const texts = arguments[0];"
                       "return texts[0].match(/\\p{L}{4,}/gu).find((w) => !texts.every((t) => t.includes(w)))", whole)
        self.assertTrue(word)
        self.js("const el = document.querySelector('.search-input'); el.focus(); el.value = arguments[0];"
                "el.dispatchEvent(new Event('input', {bubbles: true}));", word)
        self.assertTrue(self.s.wait_for("return !!document.querySelector('.result-layer .phrase-card')"))
        results = self.card_texts(".result-layer")
        covered = set(whole) - set(results)
        self.assertTrue(covered, "the search left no card covered")

        texts = self.accessible_texts()
        self.assertTrue(set(results) <= texts)
        self.assertEqual(covered & texts, set())

        self.js("document.querySelector('.search-input').focus()")
        forward = self.walk("\ue004", "giphy-button")
        self.assertEqual([f for f in forward if f[1]], [])
        self.assertTrue(any(f[2] for f in forward))
        back = self.walk("\ue008\ue004\ue000", "search-input")
        self.assertEqual([f for f in back if f[1]], [])
        self.assertTrue(any(f[2] for f in back))

        self.js("document.querySelector('.clear-search').click()")
        self.assertTrue(self.s.wait_for("return !document.querySelector('.search-banner')"))
        self.assertTrue(set(whole) <= self.accessible_texts())
        # The layer, out of the window with its last results, is not reached by Tab.
        self.assertTrue(self.js("return !!document.querySelector('.result-layer .phrase-card')"))
        self.js("document.querySelector('.search-input').focus()")
        forward = self.walk("\ue004", "giphy-button")
        self.assertTrue(any(f[1] for f in forward))
        self.assertEqual([f for f in forward if f[2]], [])


# The lightness (0 to 1) of what is painted under the element: the first
# opaque background colour (or the first colour of a gradient) of the element or
# of what holds it; null when the element is not there.
LIGHTNESS = """
const lightness = (m) => (0.2126 * m[0] + 0.7152 * m[1] + 0.0722 * m[2]) / 255;
for (let e = document.querySelector(arguments[0]); e; e = e.parentElement) {
  const style = getComputedStyle(e);
  const m = style.backgroundColor.match(/[\\d.]+/g);
  if (m && (m.length < 4 || Number(m[3]) === 1)) return lightness(m.map(Number));
  const g = style.backgroundImage.match(/rgba?\\(([^)]*)\\)/);
  if (g) return lightness(g[1].split(',').map(Number));
}
return null;
"""


class ScreensTest(unittest.TestCase):
    """The main screens in both themes: each one opens, and what it shows (the
    cards, the menus, the dialogs) is painted in the theme chosen. With
    PELLORIN_E2E_SCREENS set, each is saved there for looking at."""

    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.cleanup)
        self.s = self.app.start()
        self.s.wait_for("return document.querySelectorAll('.phrase-card').length > 0")

    def click(self, selector, text=None):
        self.assertTrue(self.s.execute(FIND_AND_CLICK, selector, text), f"nothing to click at {selector}")

    def context(self, selector):
        self.assertTrue(self.s.execute(
            "const el = document.querySelector(arguments[0]); if (!el) return false;"
            "const r = el.getBoundingClientRect();"
            "el.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true,"
            " clientX: r.left + r.width * 0.6, clientY: r.top + r.height / 2})); return true;",
            selector), f"no {selector} for a context menu")

    def shows(self, selector, name, theme):
        """Waits for `selector`, checks it is painted in `theme`, and saves the screen."""
        self.s.wait_for("return !!document.querySelector(arguments[0])", 10, selector)
        lightness = self.s.execute(LIGHTNESS, selector)
        self.assertIsNotNone(lightness, f"{name}: {selector} has no opaque background")
        if theme == "dark":
            self.assertLess(lightness, 0.4, f"{name}: {selector} is light in the dark theme")
        else:
            self.assertGreater(lightness, 0.8, f"{name}: {selector} is dark in the light theme")
        if SCREENS:
            time.sleep(0.6)  # the opening transitions end before the picture
            screenshot(f"{name}-{theme}.png")

    def gone(self, selector):
        self.s.wait_for("return !document.querySelector(arguments[0])", 10, selector)

    def test_screens_in_both_themes(self):
        for theme in ("light", "dark"):
            with self.subTest(theme=theme):
                self.s.execute("localStorage.setItem('theme', arguments[0])", theme)
                self.s.refresh()
                self.s.wait_for("return document.querySelectorAll('.phrase-card').length > 0")
                # The theme is restored once the start-up has finished, and the
                # first cards can be drawn before that; the cards then change
                # colour through a transition.
                self.s.wait_for("return document.documentElement.classList.contains('dark') === arguments[0]"
                                " && document.querySelector('.phrase-card').getAnimations().length === 0",
                                10, theme == "dark")
                self.shows(".phrase-card", "list", theme)
                chips = lambda: self.s.execute("return !!document.querySelector('.category-chips')")  # noqa: E731
                was_open = chips()
                self.click(".category-header")
                self.s.wait_for("return !!document.querySelector('.category-chips') !== arguments[0]", 10, was_open)
                self.shows(".category-bar", "categories-closed" if was_open else "categories-open", theme)
                self.click(".category-header")
                self.s.wait_for("return !!document.querySelector('.category-chips') === arguments[0]", 10, was_open)
                self.context(".phrase-card")
                self.shows(".phrase-menu", "phrase-menu", theme)
                self.click(".menu-overlay")
                self.gone(".phrase-menu")
                self.context(".group-header")
                self.shows(".group-menu", "group-menu", theme)
                self.click(".select-phrases")
                self.click(".phrase-card .card-body")
                self.shows(".selection-cancel", "selection", theme)
                self.click(".selection-cancel")
                self.gone(".selection-cancel")
                self.click(".sort-toggle")
                self.s.wait_for("return !!document.querySelector('.drag-handle')", 10)
                self.shows(".phrase-card", "sort-mode", theme)
                self.click(".sort-toggle")
                self.gone(".drag-handle")
                self.context(".phrase-card")
                self.click(".move-phrase")
                self.shows(".move-dialog .group-select-panel", "move-dialog", theme)
                self.click(".move-dialog .cancel-button")
                self.gone(".move-dialog")
                self.context(".phrase-card")
                self.click(".delete-phrase")
                self.shows(".delete-phrase-confirm .confirm-panel", "delete-confirm", theme)
                self.click(".delete-phrase-confirm .confirm-cancel")
                self.gone(".delete-phrase-confirm")


if __name__ == "__main__":
    unittest.main()
