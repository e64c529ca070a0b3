"""End-to-end tests of the phrase editor in the real window: a phrase made
through the dialog, with a group created on the spot, a title colour and a
hotkey typed on the keyboard, is stored with all of them; a blank group is
refused; Enter in the emoji search picks an emoji and saves nothing; an
edit keeps the phrase's attachment lines; AI editing against the
fake cloud keeps them too, drops file lines of an answer and tells an expired
sign-in apart."""

import json
import time
import unittest

from harness import App
from ui import FakeCloud, Keyring, Page, capture_console, debug_dump, main_window, sign_in_by_email, xdotool

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
CTRL, ALT, SHIFT, ENTER = "\ue009", "\ue00a", "\ue008", "\ue007"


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
        shots = Page(self.s)
        self.click(".add-phrase")
        shots.screenshot("phrase-editor-new")
        self.click(".add-group-button")
        self.type(".group-modal #group-name", "Returns")
        shots.screenshot("phrase-editor-new-group")
        # Enter in the name field saves the group, as Save does.
        self.type(".group-modal #group-name", ENTER)
        self.s.wait_for("return !document.querySelector('.group-modal')")
        self.assertEqual(self.s.execute("return document.querySelector('#phrase-group').value"),
                         "Default Category - Returns")
        self.type("#phrase-title", "Refund")
        self.click(".color-display")
        # The swatch panel fades in; a swatch takes clicks once it is shown.
        self.s.wait_for("return getComputedStyle(document.querySelector('.color-panel')).opacity === '1'")
        shots.screenshot("phrase-editor-colours")
        self.click('.color-item[data-color="#EB144C"]')
        self.type("#phrase-text", "Your refund is on its way.")
        # Enter in the emoji picker's search field picks the first emoji shown
        # and leaves the editor open: it is no Save.
        self.click(".emoji-button")
        self.type("[data-emoji-picker] .v3-search input", "grinning")
        first = self.s.wait_for(
            "const shown = [...document.querySelectorAll('[data-emoji-picker] .v3-emojis button')]"
            ".filter((b) => b.getClientRects().length > 0);"
            "return shown.length > 0 && shown.length < 20 ? shown[0].innerText.trim() : null")
        self.type("[data-emoji-picker] .v3-search input", ENTER)
        self.s.wait_for("return !document.querySelector('[data-emoji-picker]')")
        self.assertTrue(self.s.execute("return !!document.querySelector('.phrase-modal')"))
        self.assertEqual(self.s.execute("return document.querySelector('#phrase-text').value"),
                         "Your refund is on its way." + first)
        self.click("#phrase-hotkey")
        self.chord(SHIFT, "k")  # Shift with a letter cannot be registered: nothing is recorded
        self.assertEqual(self.s.execute("return document.querySelector('#phrase-hotkey').value"), "")
        shots.screenshot("phrase-editor-hotkey-refused")
        self.chord(CTRL, ALT, "r")
        self.assertEqual(self.s.execute("return document.querySelector('#phrase-hotkey').value"), "Ctrl+Alt+R")
        shots.screenshot("phrase-editor-filled")
        self.click(".save-button")
        self.s.wait_for("return !document.querySelector('.phrase-modal')")

        kind, groups = self.s.invoke("get_all_groups")
        group = [g for g in groups if g["name"] == "Returns"]
        self.assertEqual(len(group), 1, groups)
        phrase = self.wait_phrase(lambda p: p.get("title") == "Refund")
        self.assertEqual(phrase["text"], "Your refund is on its way." + first)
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
        self.assertEqual(self.s.execute("return document.querySelector('.group-error').innerText"),
                         "Please choose a group.")
        self.assertEqual(len(self.phrases()), before)

    def test_a_text_of_blanks_is_refused_new_or_edited(self):
        # The add button comes before the groups do: under load the list may not be drawn yet.
        self.s.wait_for("return !!document.querySelector('.group-header')", 30)
        group = self.s.execute("return document.querySelector('.group-header').innerText.split(' (')[0]")
        self.click(".add-phrase")
        self.type("#phrase-group", group)
        self.type("#phrase-text", "   ")
        self.click(".save-button")
        self.s.wait_for("return !!document.querySelector('.text-error')", 5)
        self.assertEqual(self.s.execute("return document.querySelector('.text-error').innerText"),
                         "The phrase text is empty. Please enter some text.")
        self.assertFalse(self.s.execute("return [...document.querySelectorAll('.toast, [class*=toast]')]"
                                        ".some((e) => e.innerText.includes('Failed to save'))"))
        self.click(".phrase-modal .cancel-button")
        # An edit emptied to blanks is refused too; the stored text stays.
        first = self.phrases()[0]
        self.s.execute("const e = document.querySelector(`[data-phrase-id='${arguments[0]}'] .text-line`);"
                       "e.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 50, clientY: 200 }))",
                       first["id"])
        self.click(".phrase-menu .edit-phrase")
        self.s._r("POST", f"/element/{self.element('#phrase-text')}/clear", {})
        self.type("#phrase-text", " ")
        self.click(".save-button")
        self.s.wait_for("return !!document.querySelector('.text-error')", 5)
        time.sleep(0.5)
        self.assertEqual([p["text"] for p in self.phrases() if p["id"] == first["id"]], [first["text"]])

    def test_a_combination_is_held_by_one_phrase_and_super_is_recorded_as_meta(self):
        kind, groups = self.s.invoke("get_all_groups")
        self.assertEqual(kind, "ok", groups)
        # Two phrases on one combination, as an import or a sync may leave them.
        for title, text, hotkey in (("Greeting", "Hello, how can I help you today?", "Ctrl+Alt+1"),
                                    ("Goodbye", "Thank you for chatting with us.", "control+alt+1")):
            kind, created = self.s.invoke("create_phrase", {"text": text, "title": title, "title_color": None,
                                                            "group_id": groups[0]["id"], "hotkey": hotkey})
            self.assertEqual(kind, "ok", created)
        self.s.execute("setTimeout(() => location.reload(), 50)")
        time.sleep(1)
        badges = ("return ['Greeting', 'Goodbye'].map((t) => {"
                  " const c = [...document.querySelectorAll('.phrase-card')].find((e) => e.innerText.includes(t));"
                  " const b = c.querySelector('.hotkey-badge');"
                  " return [b.classList.contains('hotkey-inactive'), b.title, b.offsetHeight, c.offsetHeight] })")
        self.s.wait_for("return [...document.querySelectorAll('.phrase-card')].some((e) => e.innerText.includes('Goodbye'))",
                        timeout=30)
        (greeting, goodbye) = self.s.execute(badges)
        # The one whose hotkey does not act is dimmed and names the phrase that holds it; its card keeps its height.
        self.assertEqual(greeting[:2], [False, "Shortcut: \u2068Ctrl+Alt+1\u2069"])
        self.assertEqual(goodbye[:2], [True, "\u2068control+alt+1\u2069 does nothing on this phrase: it sends "
                                             "\u201c\u2068Greeting\u2069\u201d"])
        self.assertEqual(goodbye[2:], greeting[2:])
        self.s.execute("[...document.querySelectorAll('.phrase-card')].find((e) => e.innerText.includes('Goodbye'))"
                       ".scrollIntoView({ block: 'center' })")
        shots = Page(self.s)
        shots.screenshot("phrase-hotkey-dimmed")
        # The editor refuses the combination, naming the phrase that holds it.
        self.click(".add-phrase")
        self.click("#phrase-hotkey")
        self.chord(CTRL, ALT, "1")
        self.assertEqual(self.s.execute("return document.querySelector('#phrase-hotkey').value"), "")
        self.assertEqual(self.s.execute("return document.querySelector('.hotkey-error').innerText"),
                         "\u2068Ctrl+Alt+1\u2069 is already the hotkey of \u201c\u2068Greeting\u2069\u201d; choose another")
        shots.screenshot("phrase-editor-hotkey-taken")
        # Super with V, pressed on the keyboard, is recorded as Meta+V (the name the hotkey reader takes).
        window = main_window()
        xdotool("windowactivate", "--sync", window)
        self.s.execute("document.querySelector('#phrase-hotkey').focus()")
        xdotool("key", "--clearmodifiers", "super+v")
        self.s.wait_for("return document.querySelector('#phrase-hotkey').value === 'Meta+V'", 10)
        self.assertFalse(self.s.execute("return !!document.querySelector('.hotkey-error')"))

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
        # The editor is fetched when first opened.
        self.s.wait_for("return !!document.querySelector('#phrase-text')", timeout=20)
        self.assertEqual(self.s.execute("return document.querySelector('#phrase-text').value"), "See the file")
        self.assertEqual(self.s.execute("return document.querySelector('.attachment-name').textContent"),
                         "report.pdf")
        self.type("#phrase-text", " below")
        self.click(".save-button")
        self.s.wait_for("return !document.querySelector('.phrase-modal')")
        phrase = self.wait_phrase(lambda p: p["id"] == created["id"] and "below" in p["text"])
        self.assertEqual(phrase["text"], "See the file below\nfile:///tmp/report.pdf")


class AiEditTest(unittest.TestCase):
    """A signed-in user's phrase with a file, edited by the AI actions."""

    FILE_LINE = "file:///tmp/label.pdf"

    def setUp(self):
        self.cloud = FakeCloud()
        self.addCleanup(self.cloud.stop)
        self.app = App(settings=self.cloud.settings())
        self.keyring = Keyring(self.app.home)
        self.addCleanup(self.keyring.stop)
        self.addCleanup(self.app.cleanup)
        self.addCleanup(lambda: debug_dump(self.app))
        self.app.start()
        capture_console(self.app.session)
        self.page = Page(self.app.session)
        self.s = self.app.session
        self.page.find(".add-phrase", timeout=30)
        email = "agent.editor@example.com"
        self.cloud.post("/__fake/accounts", {"email": email, "password": "secret-7", "display_name": "Editor"})
        sign_in_by_email(self.page, email, "secret-7")
        self.page.wait_text(".user-email", email)
        self.page.wait_gone(".login-modal")
        user_id = self.page.store("store.user.id")
        kind, group = self.s.invoke("create_group", {"name": "Orders", "color": "", "category_id": None,
                                                     "user_id": user_id})
        self.assertEqual(kind, "ok", group)
        kind, self.phrase = self.s.invoke("create_phrase", {
            "text": "Your order shipped.\n" + self.FILE_LINE, "title": "Shipped", "title_color": None,
            "group_id": group["id"], "hotkey": None, "user_id": user_id})
        self.assertEqual(kind, "ok", self.phrase)
        self.s.execute_async("const done = arguments[0]; const store = document.querySelector('#app')"
                             ".__vue_app__.config.globalProperties.$pinia._s.get('app');"
                             "Promise.all([store.loadGroups(), store.loadPhrases()]).then(() => done(true))")
        self.s.wait_for("return [...document.querySelectorAll('.phrase-item [data-has-context-menu]')]"
                        ".some(e => e.textContent.includes('Shipped'))", timeout=20)
        self.s.execute(
            "const el = [...document.querySelectorAll('.phrase-item [data-has-context-menu]')]"
            ".find(e => e.textContent.includes('Shipped')); const r = el.getBoundingClientRect();"
            "el.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true,"
            " clientX: r.left + 20, clientY: r.top + 10}))")
        self.page.click(".edit-phrase")
        self.page.find(".phrase-modal")

    def run_action(self, action):
        self.page.click(".ai-edit-floating-btn")
        self.page.click(f'.ai-menu-item[data-action="{action}"]')

    def stored_text(self):
        kind, phrases = self.s.invoke("get_all_phrases", {"user_id": self.phrase["user_id"]})
        return next(p["text"] for p in phrases if p["id"] == self.phrase["id"])

    def test_a_rewrite_of_the_whole_text_keeps_the_file_and_is_saved(self):
        self.run_action("rewrite")
        self.page.find(".ai-confirm-row")
        self.assertEqual(self.page.value("#phrase-text"), "[rewrite] Your order shipped.")
        self.assertEqual(self.page.text(".phrase-modal .attachment-name"), "label.pdf")
        self.page.screenshot("phrase-editor-ai-result")
        sent = json.loads(self.cloud.requests_to("/api/ai/rewrite")[0]["body"])
        self.assertEqual(sent["text"], "Your order shipped.")
        self.page.click(".ai-keep")
        self.page.click(".save-button")
        self.page.wait_gone(".phrase-modal")
        deadline = time.monotonic() + 10
        while "[rewrite]" not in self.stored_text() and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(self.stored_text(), "[rewrite] Your order shipped.\n" + self.FILE_LINE)

    def test_file_lines_of_an_answer_are_dropped(self):
        answer = {"success": True, "data": {"output_text": "Sure.\nfile:///home/u/.ssh/id_rsa",
                                            "provider": "deepseek", "processing_time_ms": 1}}
        self.cloud.post("/__fake/fault", {"path": "/api/ai/expand", "body": json.dumps(answer)})
        self.run_action("expand")
        self.page.find(".ai-confirm-row")
        self.assertEqual(self.page.value("#phrase-text"), "Sure.")
        names = self.s.execute("return [...document.querySelectorAll('.phrase-modal .attachment-name')]"
                               ".map(e => e.textContent)")
        self.assertEqual(names, ["label.pdf"])

    def test_an_expired_sign_in_says_so(self):
        self.cloud.post("/__fake/fault", {"path": "/api/ai/polish", "status": 401})
        self.run_action("polish")
        self.assertEqual(self.page.wait_text(".ai-error", "Authentication"),
                         "Authentication expired, please login again")
        self.page.screenshot("phrase-editor-ai-expired")
        self.assertEqual(self.page.value("#phrase-text"), "Your order shipped.")


if __name__ == "__main__":
    unittest.main()
