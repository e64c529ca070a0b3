"""End-to-end: a phrase copied with one click stays on the clipboard after the
program quits, where a clipboard manager runs (the stand-in of
fake_clipboard_manager.cpp)."""

import os
import signal
import subprocess
import time
import unittest

from harness import App

MANAGER = os.environ.get("PELLORIN_FAKE_CLIPBOARD_MANAGER")


def clipboard_text(env):
    p = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=env, capture_output=True, text=True,
                       timeout=10)
    return p.stdout if p.returncode == 0 else None


def wait_line(path, prefix, timeout=15):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path):
            with open(path) as f:
                for line in f:
                    if line.startswith(prefix):
                        return line.strip()
        time.sleep(0.1)
    return None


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
            self.assertEqual(clipboard_text(app.env), "Thanks for waiting!")
            self.quit(app)
            self.assertEqual(wait_line(log, "saved "), "saved 19")
            self.assertEqual(clipboard_text(app.env), "Thanks for waiting!")
        finally:
            manager.kill()
            manager.wait()
            app.cleanup()


if __name__ == "__main__":
    unittest.main()
