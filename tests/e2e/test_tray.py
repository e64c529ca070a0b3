"""The tray, seen by a fake StatusNotifier host on the private session bus: its
id and menu, and Quit ending the program with exit code 0. The close button
hides the window while a host shows the tray icon, and quits where none does
(a bare window manager like the test display's openbox), also when a host
comes or goes while the program runs."""

import os
import subprocess
import time
import unittest

from harness import App, BINARY
from ui import lines, wait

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


class CloseButtonTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.cleanup)
        self.host = None

    def start_host(self, mode):
        self.host = subprocess.Popen([HOST, mode], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.stop_host)
        self.assertEqual(self.host.stdout.readline().strip(), "ready")

    def stop_host(self):
        if self.host is not None and self.host.poll() is None:
            self.host.kill()
            self.host.wait()
        if self.host is not None and not self.host.stdin.closed:
            self.host.stdin.close()
            self.host.stdout.close()

    def tell_host(self, command):
        self.host.stdin.write(command + "\n")
        self.host.stdin.flush()
        self.assertEqual(self.host.stdout.readline().strip(), "ok")

    def log_lines(self, prefix):
        return lines(os.path.join(self.app.home, "webdriver.log"), prefix)

    def press_close(self, s):
        # Clicked once the script has answered: the program may end at once.
        s.execute("setTimeout(() => document.querySelector('.title-btn.close').click(), 50)")

    def hides(self, s):
        self.press_close(s)
        self.assertTrue(wait(lambda: s.invoke("plugin:window|is_visible") == ["ok", False]))
        time.sleep(0.3)
        self.assertEqual(len(self.app.pids()), 1)  # still running, in the tray

    def test_without_a_tray_host_close_quits(self):
        s = self.app.start()
        s.wait_for("return !!document.querySelector('.title-btn.close')")
        self.press_close(s)
        self.assertTrue(self.app.wait_gone(), "the program is still running")

    def test_with_a_host_close_hides_and_once_the_host_is_gone_it_quits(self):
        self.start_host("--host")
        s = self.app.start()
        self.assertEqual(self.host.stdout.readline().strip(), "item main-tray")
        self.hides(s)
        code, err = self.app.second_start()
        self.assertEqual(code, 0, err)
        self.assertTrue(wait(lambda: s.invoke("plugin:window|is_visible") == ["ok", True]))
        self.assertEqual(len(self.app.pids()), 1)
        # The panel ends (its watcher leaves the bus): close quits again.
        self.stop_host()
        self.assertTrue(wait(lambda: self.log_lines("No tray host")))
        self.press_close(s)
        self.assertTrue(self.app.wait_gone(), "the program is still running")

    def test_a_host_that_comes_later_makes_close_hide_and_one_that_goes_makes_it_quit(self):
        # A watcher without a host first (a panel not started yet).
        self.start_host("--no-host")
        s = self.app.start()
        self.assertEqual(self.host.stdout.readline().strip(), "item main-tray")
        self.tell_host("host")
        self.assertTrue(wait(lambda: self.log_lines("Tray host registered")))
        self.hides(s)
        self.assertEqual(s.invoke("plugin:window|show"), ["ok", None])
        self.tell_host("no-host")
        self.assertTrue(wait(lambda: self.log_lines("No tray host")))
        self.press_close(s)
        self.assertTrue(self.app.wait_gone(), "the program is still running")


if __name__ == "__main__":
    unittest.main()
