"""End-to-end: a phrase copied with one click stays on the clipboard after the
program quits, where a clipboard manager runs (the stand-in of
fake_clipboard_manager.cpp)."""

import os
import signal
import subprocess
import unittest

from harness import App
from ui import selection, wait_line

MANAGER = os.environ.get("PELLORIN_FAKE_CLIPBOARD_MANAGER")


class ClipboardManagerTest(unittest.TestCase):
    def quit(self, app):
        os.kill(app.pids()[0], signal.SIGTERM)  # an orderly end of the loop, as Quit is
        self.assertTrue(app.wait_gone())
        app.stop()

    @unittest.skipUnless(MANAGER, "the stand-in clipboard manager is not built")
    def test_the_copied_text_is_handed_to_the_manager_on_quit(self):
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


if __name__ == "__main__":
    unittest.main()
