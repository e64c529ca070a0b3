"""The tray, seen by a fake StatusNotifier host on the private session bus: its
id and menu, and Quit ending the program with exit code 0."""

import os
import subprocess
import unittest

from harness import App, BINARY

HOST = os.environ.get("PELLORIN_FAKE_SNI_HOST", "")


@unittest.skipUnless(HOST, "PELLORIN_FAKE_SNI_HOST is not set")
class TrayTest(unittest.TestCase):
    def test_menu_and_quit(self):
        app = App()
        host = subprocess.Popen([HOST, "Quit"], stdout=subprocess.PIPE, text=True)
        program = None
        try:
            self.assertEqual(host.stdout.readline().strip(), "ready")
            program = subprocess.Popen([os.path.abspath(BINARY)], env=app.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            out, _ = host.communicate(timeout=40)
            self.assertIn("item main-tray", out)
            self.assertIn("menu Show|Hide|-|Quit", out)
            self.assertIn("clicked Quit", out)
            self.assertEqual(program.wait(timeout=15), 0)
        finally:
            if host.poll() is None:
                host.kill()
            if program is not None and program.poll() is None:
                program.kill()
            app.cleanup()


if __name__ == "__main__":
    unittest.main()
