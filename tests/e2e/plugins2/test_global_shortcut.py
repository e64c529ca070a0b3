"""Global shortcuts end to end: the page registers through the bridge with a
channel, key strokes played with XTest (xdotool) reach the page's handler, and
combinations held elsewhere or already registered are refused."""

import os
import subprocess
import time
import unittest

from harness import App

GRAB_KEY = os.environ.get("PELLORIN_X11_GRAB_KEY")
COMBO = "Ctrl+Shift+F9"
XDO_COMBO = "ctrl+shift+F9"

# Registers through the page's bridge, as web/native/global_shortcut.js does.
REGISTER = """
const done = arguments[arguments.length - 1];
window.__reports = window.__reports || [];
const id = window.__PELLORIN__.channel((m) => window.__reports.push(m));
window.__PELLORIN__.invoke('plugin:global-shortcut|register',
    {shortcuts: arguments[0], handler: '__CHANNEL__:' + id})
  .then(v => done(['ok', v]), e => done(['err', String(e)]));
"""


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=30)


class GlobalShortcutTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.s = self.app.start()

    def tearDown(self):
        self.app.cleanup()

    def register(self, shortcuts):
        return self.s.execute_async(REGISTER, shortcuts)

    def reports(self):
        return self.s.execute("return window.__reports || []")

    def test_a_held_stroke_reports_one_press_and_one_release_until_unregistered(self):
        self.assertEqual(self.register([COMBO]), ["ok", None])
        self.assertEqual(self.s.invoke("plugin:global-shortcut|is_registered", {"shortcut": COMBO}), ["ok", True])

        # Held well past the server's auto-repeat delay.
        xdotool("keydown", XDO_COMBO)
        time.sleep(1.5)
        xdotool("keyup", XDO_COMBO)
        self.s.wait_for("return (window.__reports || []).length >= 2")
        time.sleep(0.5)  # anything the repeat would have added
        reports = self.reports()
        self.assertEqual([r["state"] for r in reports], ["Pressed", "Released"], reports)
        self.assertEqual({r["shortcut"] for r in reports}, {COMBO})
        self.assertEqual(len({r["id"] for r in reports}), 1)

        self.assertEqual(self.s.invoke("plugin:global-shortcut|unregister", {"shortcuts": [COMBO]}), ["ok", None])
        self.assertEqual(self.s.invoke("plugin:global-shortcut|is_registered", {"shortcut": COMBO}), ["ok", False])
        xdotool("key", XDO_COMBO)
        time.sleep(0.5)
        self.assertEqual(len(self.reports()), 2)

    def test_a_second_registration_is_refused(self):
        self.assertEqual(self.register([COMBO]), ["ok", None])
        kind, text = self.register(["shift+ctrl+f9"])
        self.assertEqual(kind, "err")
        self.assertIn("already registered", text)

    @unittest.skipUnless(GRAB_KEY, "needs the x11_grab_key helper")
    def test_a_combination_held_by_another_client_is_refused(self):
        holder = subprocess.Popen([GRAB_KEY, "F8", str(1 | 4)], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            self.assertEqual(holder.stdout.readline().strip(), b"grabbed")
            kind, text = self.register(["Ctrl+Shift+F8"])
            self.assertEqual(kind, "err")
            self.assertIn("another application", text)
            self.assertEqual(self.s.invoke("plugin:global-shortcut|is_registered", {"shortcut": "Ctrl+Shift+F8"}),
                             ["ok", False])
        finally:
            holder.stdin.close()
            holder.wait(10)
        # Released by the other client, the combination can be had.
        self.assertEqual(self.register(["Ctrl+Shift+F8"]), ["ok", None])


if __name__ == "__main__":
    unittest.main()
