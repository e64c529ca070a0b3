"""End-to-end tests of the phrase editor in the real window: a phrase made
through the dialog, with a group created on the spot, a title colour and a
hotkey typed on the keyboard, is stored with all of them; a blank group is
refused; an edit keeps the phrase's attachment lines."""

import time
import unittest

from harness import App

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
CTRL, ALT, SHIFT = "\ue009", "\ue00a", "\ue008"


class PhraseDialogsTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.s = self.app.start()
        self.s.wait_for("return !!document.querySelector('.add-phrase')", timeout=30)

    def tearDown(self):
        self.app.cleanup()

    # WebDriver input: real key presses and clicks on the page's elements.
    def element(self, css):
        self.s.wait_for("return !!document.querySelector(arguments[0])", 20, css)
        return self.s._r("POST", "/element", {"using": "css selector", "value": css})[ELEMENT]

    def click(self, css):
        self.s._r("POST", f"/element/{self.element(css)}/click", {})

    def type(self, css, text):
        self.s._r("POST", f"/element/{self.element(css)}/value", {"text": text})

    def chord(self, *keys):
        downs = [{"type": "keyDown", "value": k} for k in keys]
        ups = [{"type": "keyUp", "value": k} for k in reversed(keys)]
        self.s._r("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": downs + ups}]})

    def phrases(self):
        kind, value = self.s.invoke("get_all_phrases")
        self.assertEqual(kind, "ok", value)
        return value

    def wait_phrase(self, predicate, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = [p for p in self.phrases() if predicate(p)]
            if found:
                return found[0]
            time.sleep(0.2)
        self.fail("the phrase was not stored")

    def test_a_phrase_made_in_the_editor_keeps_its_group_colour_and_hotkey(self):
        self.click(".add-phrase")
        self.click(".add-group-button")
        self.type(".group-modal #group-name", "Returns")
        self.click(".group-modal button[type=submit]")
        self.s.wait_for("return !document.querySelector('.group-modal')")
        self.assertEqual(self.s.execute("return document.querySelector('#phrase-group').value"),
                         "Default Category - Returns")
        self.type("#phrase-title", "Refund")
        self.click(".color-display")
        # The swatch panel fades in; a swatch takes clicks once it is shown.
        self.s.wait_for("return getComputedStyle(document.querySelector('.color-panel')).opacity === '1'")
        self.click('.color-item[data-color="#EB144C"]')
        self.type("#phrase-text", "Your refund is on its way.")
        self.click("#phrase-hotkey")
        self.chord(SHIFT, "k")  # Shift with a letter cannot be registered: nothing is recorded
        self.assertEqual(self.s.execute("return document.querySelector('#phrase-hotkey').value"), "")
        self.chord(CTRL, ALT, "r")
        self.assertEqual(self.s.execute("return document.querySelector('#phrase-hotkey').value"), "Ctrl+Alt+R")
        self.click(".save-button")
        self.s.wait_for("return !document.querySelector('.phrase-modal')")

        kind, groups = self.s.invoke("get_all_groups")
        group = [g for g in groups if g["name"] == "Returns"]
        self.assertEqual(len(group), 1, groups)
        phrase = self.wait_phrase(lambda p: p.get("title") == "Refund")
        self.assertEqual(phrase["text"], "Your refund is on its way.")
        self.assertEqual(phrase["title_color"], "#EB144C")
        self.assertEqual(phrase["hotkey"], "Ctrl+Alt+R")
        self.assertEqual(phrase["group_id"], group[0]["id"])

    def test_a_blank_group_field_saves_nothing(self):
        before = len(self.phrases())
        self.click(".add-phrase")
        self.type("#phrase-group", "   ")
        self.type("#phrase-text", "No group")
        self.click(".save-button")
        time.sleep(1)
        self.assertTrue(self.s.execute("return !!document.querySelector('.phrase-modal')"))
        self.assertFalse(self.s.execute("return document.querySelector('#phrase-group').checkValidity()"))
        self.assertEqual(len(self.phrases()), before)

    def test_an_edit_keeps_the_attachment_lines(self):
        kind, groups = self.s.invoke("get_all_groups")
        self.assertEqual(kind, "ok", groups)
        kind, created = self.s.invoke("create_phrase", {
            "text": "See the file\nfile:///tmp/report.pdf", "title": "Report", "title_color": None,
            "group_id": groups[0]["id"], "hotkey": None})
        self.assertEqual(kind, "ok", created)
        # The list shows the new phrase once it has reloaded; open its menu.
        self.s.execute("setTimeout(() => location.reload(), 50)")
        time.sleep(1)
        self.s.wait_for("return [...document.querySelectorAll('.phrase-item [data-has-context-menu]')]"
                        ".some(e => e.textContent.includes('Report'))", timeout=30)
        self.s.execute(
            "const el = [...document.querySelectorAll('.phrase-item [data-has-context-menu]')]"
            ".find(e => e.textContent.includes('Report')); const r = el.getBoundingClientRect();"
            "el.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true,"
            " clientX: r.left + 20, clientY: r.top + 10}))")
        self.click(".edit-phrase")
        self.assertEqual(self.s.execute("return document.querySelector('#phrase-text').value"), "See the file")
        self.assertEqual(self.s.execute("return document.querySelector('.attachment-name').textContent"),
                         "report.pdf")
        self.type("#phrase-text", " below")
        self.click(".save-button")
        self.s.wait_for("return !document.querySelector('.phrase-modal')")
        phrase = self.wait_phrase(lambda p: p["id"] == created["id"] and "below" in p["text"])
        self.assertEqual(phrase["text"], "See the file below\nfile:///tmp/report.pdf")


if __name__ == "__main__":
    unittest.main()
