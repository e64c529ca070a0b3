"""End-to-end: a send into a real browser as the chat (Firefox ESR and
Chromium, with their accessibility on, as a screen reader's user has it) goes
only into the chat page's own text field. The focus in the address bar or on
the page body, or a picture pasted into a one-line field, each end as a failed
send that names its reason and sends nothing; with the focus in the field the
phrase is sent. The page is a local file, the profile a fresh one, with the
browser's own network use off: nothing leaves the machine."""

import os
import shutil
import subprocess
import unittest

from harness import App
from ui import xdotool
from ui import wait_until as wait

HERE = os.path.dirname(__file__)
PHRASE = "Thanks for waiting, your refund is on its way"
NOT_TEXT_FIELD = "Failed to paste into window: the focus is not in a text field of the window, nothing was pasted"
# Firefox does not fetch a picture for a one-line field at all; Chromium
# fetches it and drops it.
NOT_TAKEN = "Failed to paste into window: the window did not take the paste within 2 s, nothing more was sent"
NOTHING_ADDED = "Failed to send enter input: the paste added nothing to the window's field, nothing more was sent"
# Enter in the field submits the form: the title then counts and shows what was
# sent. The field is tall, so that a click 200 px below the window's top lands
# in it whatever the height of the browser's bars; 450 px down is the page.
PAGE = """<!doctype html><title>chat</title>
<form onsubmit="document.title = 'sent ' + (++sent) + ': ' + f.value; f.value = ''; return false">
<input id=f autocomplete=off style="width:600px; height:200px; font-size:30px"></form>
<p style="margin-top:300px">the page</p>
<script>let sent = 0; f.focus()</script>"""
# The first start of a profile must not reach out (updates, telemetry, news).
PREFS = {"browser.shell.checkDefaultBrowser": False, "app.update.enabled": False, "app.update.auto": False,
         "browser.aboutwelcome.enabled": False, "datareporting.policy.dataSubmissionEnabled": False,
         "toolkit.telemetry.reportingpolicy.firstRun": False, "network.captive-portal-service.enabled": False,
         "network.connectivity-service.enabled": False, "extensions.update.enabled": False,
         "browser.safebrowsing.malware.enabled": False, "browser.safebrowsing.phishing.enabled": False,
         "browser.newtabpage.enabled": False, "browser.startup.homepage_override.mstone": "ignore",
         "network.dns.disablePrefetch": True, "browser.search.suggest.enabled": False,
         "browser.urlbar.suggest.searches": False}


class BrowserSends:
    """The cases, for a browser that a subclass starts (`start_browser`) and
    whose answer to a picture in a one-line field it names (`PICTURE`)."""

    @classmethod
    def setUpClass(cls):
        cls.app = App()
        cls.s = cls.app.start()
        cls.s.wait_for("return document.querySelectorAll('.phrase-card').length > 0")
        assert cls.s.invoke("set_attach_to_browser", {"include_browsers": True}) == ["ok", None]
        home = cls.app.home
        cls.page = os.path.join(home, "chat.html")
        with open(cls.page, "w") as f:
            f.write(PAGE)
        cls.picture = os.path.join(home, "shot.png")
        subprocess.run(["convert", "-size", "8x8", "xc:red", cls.picture], check=True)
        profile = os.path.join(home, "browser")
        os.makedirs(profile)
        cls.browser = cls.start_browser(profile)
        cls.window = None
        assert wait(lambda: cls.find_window()), "no Firefox window came up"

    @classmethod
    def find_window(cls):
        found = xdotool("search", "--onlyvisible", "--name", "^chat", check=False).split()
        cls.window = int(found[-1]) if found else None
        return cls.window is not None

    @classmethod
    def tearDownClass(cls):
        cls.browser.kill()
        cls.browser.wait(30)
        cls.app.cleanup()

    def title(self):
        return xdotool("getwindowname", self.window, check=False).strip()

    def focus_field(self):
        xdotool("windowactivate", "--sync", self.window, check=False)
        xdotool("mousemove", "--window", self.window, 200, 200, "click", "1", check=False)

    def send(self, text):
        return self.s.invoke("send_text_to_window", {"hwnd": self.window, "text": text})

    def send_into_field(self):
        """The phrase sent with the focus in the field. Until the page tells
        where its focus is, a send may fail; the field is emptied before the
        next try, so that the phrase goes once."""
        def once():
            self.focus_field()
            xdotool("key", "ctrl+a", "BackSpace", check=False)
            return self.send(PHRASE) == ["ok", None]
        return wait(once, step=0.5)

    def click_page(self):
        xdotool("windowactivate", "--sync", self.window, check=False)
        xdotool("mousemove", "--window", self.window, 200, 520, "click", "1", check=False)

    def test_only_the_pages_field_takes_a_send(self):
        # The focus on the page body: refused as no text field. A browser
        # tells where its focus is only some time after its start (Firefox
        # after a first change of focus); until then the send fails as one
        # that the page did not fetch, and nothing is sent either way.
        def refused():
            self.click_page()
            return self.send(PHRASE) == ["err", NOT_TEXT_FIELD]
        self.assertTrue(wait(refused, step=0.5), "the browser never told that its focus is on the page")
        self.assertFalse(self.title().startswith("sent"), self.title())

        self.assertTrue(self.send_into_field(), "the field never took the phrase")
        self.assertTrue(wait(lambda: self.title().startswith(f"sent 1: {PHRASE}")), self.title())

        cases = [
            ("focus in the address bar", lambda: xdotool("key", "ctrl+l", check=False), PHRASE, NOT_TEXT_FIELD),
            ("focus on the page body", self.click_page, PHRASE, NOT_TEXT_FIELD),
            ("a picture into the one-line field", self.focus_field, "file://" + self.picture, self.PICTURE),
        ]
        for name, focus, text, failure in cases:
            with self.subTest(name):
                self.focus_field()
                focus()
                self.assertEqual(self.send(text), ["err", failure])
                # Nothing went out, and the page is still the chat (no web search).
                self.assertTrue(self.title().startswith("sent 1: "), self.title())
                xdotool("key", "Escape", check=False)

        # And the field itself still sends.
        self.assertTrue(self.send_into_field(), "the field never took the phrase")
        self.assertTrue(wait(lambda: self.title().startswith(f"sent 2: {PHRASE}")), self.title())

@unittest.skipUnless(shutil.which("firefox-esr"), "Firefox ESR is not installed")
class SendIntoFirefoxTest(BrowserSends, unittest.TestCase):
    PICTURE = NOT_TAKEN

    @classmethod
    def start_browser(cls, profile):
        with open(os.path.join(profile, "user.js"), "w") as f:
            for name, value in PREFS.items():
                text = ("true" if value else "false") if isinstance(value, bool) else f'"{value}"'
                f.write(f'user_pref("{name}", {text});\n')
        return subprocess.Popen(["firefox-esr", "--no-remote", "--new-instance", "--profile", profile,
                                 "file://" + cls.page], env={**cls.app.env, "GNOME_ACCESSIBILITY": "1"},
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


@unittest.skipUnless(shutil.which("chromium"), "Chromium is not installed")
class SendIntoChromiumTest(BrowserSends, unittest.TestCase):
    PICTURE = NOTHING_ADDED

    @classmethod
    def start_browser(cls, profile):
        root = hasattr(os, "geteuid") and os.geteuid() == 0
        command = ["chromium", "--no-first-run", "--disable-gpu", "--disable-quic", "--disable-sync",
                   "--disable-background-networking", "--disable-component-update", "--no-default-browser-check",
                   "--password-store=basic", f"--user-data-dir={profile}", *(["--no-sandbox"] if root else []),
                   "--force-renderer-accessibility", "file://" + cls.page]
        return subprocess.Popen(command, env={**cls.app.env, "ACCESSIBILITY_ENABLED": "1"},
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    unittest.main()
