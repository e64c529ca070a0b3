"""End-to-end: a phrase copied with one click stays on the clipboard after the
program quits, where a clipboard manager runs (the stand-in of
fake_clipboard_manager.cpp); and a phrase sent beside a clipboard manager that
fetches every new content, into chats that take the paste late or never, is
followed by Enter only once the chat itself has it: the chat sends exactly the
phrase, or nothing and the page shows the failure."""

import os
import signal
import subprocess
import unittest

from harness import App
from ui import lines, selection, wait_line, xdotool
from ui import wait_until as wait

HERE = os.path.dirname(__file__)
BUILD = os.path.join(HERE, "..", "..", "build")
# CTest names both stand-ins (an empty name where one is not built); run by
# hand, those of build/ are taken. A missing one fails the suite: it is never
# skipped, which CTest would count as passed.
MANAGER = os.environ.get("PELLORIN_FAKE_CLIPBOARD_MANAGER",
                         os.path.join(BUILD, "tests", "fake_clipboard_manager"))
STAND_IN = os.environ.get("PELLORIN_IM_STAND_IN", os.path.join(BUILD, "tests", "stand-in", "telegram-desktop"))


def require(path, what):
    if not path or not os.access(path, os.X_OK):
        raise AssertionError(f"{what} is not built: {path!r} (PELLORIN_FAKE_CLIPBOARD_MANAGER, PELLORIN_IM_STAND_IN)")

PHRASE = "Thanks for waiting, your refund is on its way"
DRAFT = "draft: let me check with my manager"
NOT_TAKEN = "Failed to paste into window: the window did not take the paste within 2 s, nothing more was sent"


class ClipboardManagerTest(unittest.TestCase):
    def quit(self, app):
        os.kill(app.pids()[0], signal.SIGTERM)  # an orderly end of the loop, as Quit is
        self.assertTrue(app.wait_gone())
        app.stop()

    def test_the_copied_text_is_handed_to_the_manager_on_quit(self):
        require(MANAGER, "the stand-in clipboard manager")
        app = App()
        log = os.path.join(app.home, "manager.log")
        manager = subprocess.Popen([MANAGER, log], env=app.env)
        try:
            self.assertEqual(wait_line(log, "ready"), "ready")
            s = app.start()
            self.assertEqual(s.invoke("copy_to_clipboard", {"text": "Thanks for waiting!"}), ["ok", None])
            self.assertEqual(selection("clipboard", app.env), "Thanks for waiting!")
            self.quit(app)
            self.assertEqual(wait_line(log, "saved "), "saved 19")
            self.assertEqual(selection("clipboard", app.env), "Thanks for waiting!")
        finally:
            manager.kill()
            manager.wait()
            app.cleanup()


class SendBesideAClipboardManagerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require(MANAGER, "the stand-in clipboard manager")
        require(STAND_IN, "the stand-in chat")
        cls.app = App()
        cls.s = cls.app.start()
        cls.s.wait_for("return document.querySelectorAll('.phrase-card').length > 0")

    @classmethod
    def tearDownClass(cls):
        cls.app.cleanup()

    def start(self, program, *options):
        log = os.path.join(self.app.home, f"{os.path.basename(program)}-{self.id().rsplit('.', 1)[1]}-{len(options)}"
                           f"-{abs(hash(options))}.log")
        if os.path.exists(log):
            os.remove(log)
        process = subprocess.Popen([program, log, *map(str, options)], env=self.app.env)
        self.addCleanup(lambda: (process.kill(), process.wait(10)))
        return log

    def chat(self, *options):
        log = self.start(STAND_IN, *options)
        xid = int(wait_line(log, "ready ").split()[1])
        self.assertTrue(wait(lambda: xdotool("windowactivate", "--sync", xid, check=False) is not None and
                             xdotool("getactivewindow", check=False).strip() == str(xid)),
                        "the stand-in chat could not be activated")
        return log, xid

    def test_the_chat_sends_exactly_the_phrase_or_nothing(self):
        # (chat options, clipboard manager options or None, the answer expected)
        cases = [
            (("--paste-after", 600), ("--after-owner", 80), None),
            (("--paste-after", 600), ("--after-owner", 150), None),
            (("--paste-after", 600), ("--after-owner", 300), None),
            (("--paste-after", 600), ("--every", 50), None),
            (("--paste-after", 600), ("--every", 200), None),
            (("--paste-after", 400), ("--after-owner", 0), None),
            ((), ("--after-owner", 0), None),
            ((), ("--every", 50), None),
            (("--never-fetch", "--draft", DRAFT), ("--every", 50), NOT_TAKEN),
            (("--never-fetch", "--draft", DRAFT), ("--after-owner", 0), NOT_TAKEN),
            (("--never-fetch", "--draft", DRAFT), None, NOT_TAKEN),
        ]
        for chat, manager, failure in cases:
            with self.subTest(chat=chat, manager=manager):
                if manager is not None:
                    manager_log = self.start(MANAGER, *manager)
                    self.assertEqual(wait_line(manager_log, "ready"), "ready")
                log, xid = self.chat(*chat)
                answer = self.s.invoke("send_text_to_window", {"hwnd": xid, "text": PHRASE})
                if failure is None:
                    self.assertEqual(answer, ["ok", None])
                    self.assertEqual(wait(lambda: lines(log, "sent: ")), [f"sent: {PHRASE}\n"])
                else:
                    # The delivery is over and pressed no Enter: the draft stays in the field.
                    self.assertEqual(answer, ["err", failure])
                    self.assertEqual(lines(log, "paste"), ["paste\n"])
                    self.assertEqual(lines(log, "sent: "), [])
                if manager is not None:
                    # The manager took part: it fetched the phrase (its UTF-8 bytes).
                    fetched = f"fetched {len(PHRASE.encode())}\n"
                    self.assertTrue(wait(lambda: fetched in lines(manager_log, "fetched ")),
                                    f"the clipboard manager never fetched the phrase: {lines(manager_log, '')}")
                self.doCleanups()

    def test_a_double_click_into_a_chat_that_never_takes_the_paste_shows_the_failure(self):
        log, xid = self.chat("--never-fetch", "--draft", DRAFT)
        self.assertTrue(wait(lambda: self.s.execute(
            "return document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('app')"
            ".attachedApp?.hwnd === arguments[0]", xid)), "the stand-in did not become the target")
        self.s.execute("document.querySelector('.phrase-card .card-body')"
                       ".dispatchEvent(new MouseEvent('dblclick', {bubbles: true}))")
        self.s.wait_for("return document.body.innerText.includes('Failed to send phrase')")
        shots = os.environ.get("PELLORIN_E2E_SCREENS")
        if shots:
            self.s.wait_for("const t = document.querySelector('.toast'); return !!t && getComputedStyle(t).opacity === '1'")
            os.makedirs(shots, exist_ok=True)
            subprocess.run(["import", "-window", "root", os.path.join(shots, "send-not-taken.png")], timeout=30)
        self.assertEqual(lines(log, "paste"), ["paste\n"])
        self.assertEqual(lines(log, "sent: "), [])
        self.assertFalse(self.s.execute("return document.body.innerText.includes('Phrase sent')"))


if __name__ == "__main__":
    unittest.main()
