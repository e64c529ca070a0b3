"""End-to-end: sends into real browsers as the chat (Firefox ESR and
Chromium), each with its accessibility on, as a screen reader's user has it,
and as it comes, where it tells nothing of its focus. The chat page
(chat_fields.html) holds the kinds of fields web chats have; Enter in a field
"sends" it, and the page's title counts the sends and shows the last one.

Whatever the browser tells: every send the field took is sent once and said
sent, no empty line or draft goes out after a picture, and a refusal names
where the phrase is. Where the browser tells its focus, the address bar and
the page body are refused and a phrase its fields write their own way (an
emoji Firefox follows with U+FEFF, lines as blocks, ":)" as an emoji) is
sent. Where it tells nothing, a picture is pasted and left for the user's
Enter.

The session's accessibility bus lives in this test's own runtime folder, and
no send goes out before the browser is seen on it telling its focus (by the
program's own look, build/bench/focus_probe), so the outcome never depends on
how soon a browser tells. The page is a local file, the profile a fresh one,
with the browser's own network use off: nothing leaves the machine."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import App
from ui import xdotool
from ui import wait_until as wait

HERE = os.path.dirname(__file__)
PAGE = os.path.join(HERE, "chat_fields.html")
PROBE = os.path.join(os.path.dirname(os.environ.get("PELLORIN_BINARY") or os.path.join(
    HERE, "..", "..", "build", "pellorin")), "bench", "focus_probe")
PHRASE = "Thanks for waiting, your refund is on its way"
ROWS = ("input", "textarea", "editable", "para", "frame", "shadow", "rewrite", "holding", "body")

OTHER_KIND = ("Failed to paste into window: the window asked for another kind of content than the paste and took "
              "none of it, nothing more was sent")
NOT_TEXT_FIELD = "Failed to paste into window: the focus is not in a text field of the window, nothing was pasted"
NOT_TAKEN = "Failed to paste into window: the window did not take the paste within 2 s, nothing more was sent"
FOCUS_UNKNOWN = ("Failed to paste into window: the window did not tell in time where its focus is, nothing was "
                 "pasted")
NOTHING_ADDED = "Failed to send enter input: the paste added nothing to the window's field, nothing more was sent"
PASTED_UNSENT = ("Failed to send enter input: the window tells nothing of its field, the picture or file was pasted "
                 "and no Enter followed")
# The first start of a profile must not reach out (updates, telemetry, news).
PREFS = {"browser.shell.checkDefaultBrowser": False, "app.update.enabled": False, "app.update.auto": False,
         "browser.aboutwelcome.enabled": False, "datareporting.policy.dataSubmissionEnabled": False,
         "toolkit.telemetry.reportingpolicy.firstRun": False, "network.captive-portal-service.enabled": False,
         "network.connectivity-service.enabled": False, "extensions.update.enabled": False,
         "browser.safebrowsing.malware.enabled": False, "browser.safebrowsing.phishing.enabled": False,
         "browser.newtabpage.enabled": False, "browser.startup.homepage_override.mstone": "ignore",
         "network.dns.disablePrefetch": True, "browser.search.suggest.enabled": False,
         "browser.urlbar.suggest.searches": False, "keyword.enabled": False}


RUNTIME = []  # the runtime folder of this session's accessibility bus, once made


def own_accessibility_bus():
    """The session's accessibility bus started in a runtime folder of this
    test session's own, which outlives every test class of the module: a
    session bus that was started before its display would put it in
    ~/.cache/at-spi, one path that every such session of the user shares and
    replaces."""
    if RUNTIME:
        return
    RUNTIME.append(tempfile.mkdtemp(prefix="pellorin-a11y-"))
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                    "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.UpdateActivationEnvironment",
                    f"{{'XDG_RUNTIME_DIR': '{RUNTIME[0]}'}}"], check=True, capture_output=True)
    address = subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                              "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"], check=True,
                             capture_output=True, text=True).stdout
    assert RUNTIME[0] in address, address


def keep_logs(cls, backtraces=False):
    """Where PELLORIN_E2E_LOGS names a folder, the program's log of the class
    is kept there (its home goes with the class), and for a start that did
    not come, the backtraces of every thread of the program."""
    folder = os.environ.get("PELLORIN_E2E_LOGS")
    if not folder:
        return
    log = os.path.join(cls.app.home, "webdriver.log")
    if os.path.exists(log):
        shutil.copy(log, os.path.join(folder, cls.__name__ + ".log"))
    if backtraces and shutil.which("gdb"):
        with open(os.path.join(folder, cls.__name__ + ".backtraces"), "w") as out:
            for pid in cls.app.pids():
                subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt"], stdout=out,
                               stderr=subprocess.STDOUT, timeout=300, check=False)


def tearDownModule():
    for folder in RUNTIME:
        shutil.rmtree(folder, ignore_errors=True)


class BrowserSends:
    """The cases, for a browser that a subclass starts (`start_browser`),
    with its accessibility on (`TELLS`) or as it comes, where it may tell or
    not: there every truthful answer is taken."""

    TELLS = True
    # What a picture that no field shows is answered: not fetched (Firefox
    # with a one-line field; asked for as a text, it says so), fetched and
    # the field read unchanged, or (where nothing is told) pasted and left
    # for the user's Enter.
    PICTURE_REFUSED = (NOT_TAKEN, OTHER_KIND, NOTHING_ADDED, FOCUS_UNKNOWN)

    @classmethod
    def setUpClass(cls):
        cls.app = App()
        own_accessibility_bus()
        try:
            cls.s = cls.app.start()
        except Exception:
            keep_logs(cls, backtraces=True)
            cls.app.cleanup()
            raise
        cls.s.wait_for("return document.querySelectorAll('.phrase-card').length > 0")
        assert cls.s.invoke("set_attach_to_browser", {"include_browsers": True}) == ["ok", None]
        home = cls.app.home
        cls.picture = os.path.join(home, "shot.png")
        subprocess.run(["convert", "-size", "8x8", "xc:red", cls.picture], check=True)
        profile = os.path.join(home, "browser")
        os.makedirs(profile)
        cls.browser = cls.start_browser(profile, "file://" + os.path.abspath(PAGE))
        cls.window = None
        # The page names its offset in the window once the window has its size.
        assert wait(lambda: cls.find_window() and cls.page_offset() > 0), "no browser window came up"
        cls.offset = cls.page_offset()
        cls.sent = 0
        cls.told_on = {}  # the object the bus told the focus on, by row

    @classmethod
    def find_window(cls):
        found = xdotool("search", "--onlyvisible", "--name", "^chat [0-9]", check=False).split()
        cls.window = int(found[-1]) if found else None
        return cls.window is not None

    @classmethod
    def page_offset(cls):
        words = cls.title().split()
        return int(words[1]) if len(words) > 1 and words[1].isdigit() else 0

    @classmethod
    def tearDownClass(cls):
        keep_logs(cls)
        cls.browser.kill()
        cls.browser.wait(30)
        cls.app.cleanup()

    @classmethod
    def title(cls):
        return xdotool("getwindowname", cls.window, check=False).strip()

    def focus(self, row, told=True):
        """The focus moved to `row`: first the page shows it there (its
        title names the field that has its focus), then, where the browser
        tells its focus, the bus tells it on an object that no other row was
        told on, so that no send depends on how soon the browser moves its
        focus or tells it."""
        xdotool("windowactivate", "--sync", self.window, check=False)
        if row == "address bar":
            xdotool("key", "ctrl+l", check=False)
        else:
            y = self.offset + 70 * ROWS.index(row) + 35
            xdotool("mousemove", "--window", self.window, 300, y, "click", "1", check=False)
        where = "away" if row == "address bar" else row
        self.assertTrue(wait(lambda: self.page_focus() == where),
                        f"the click never put the page's focus in {row}: {self.title()!r}")
        if row not in ("body", "holding", "address bar"):
            xdotool("key", "ctrl+a", "BackSpace", check=False)
        if self.TELLS and told:
            kind = "not a text field" if row in ("body", "address bar") else "text field"
            self.assertTrue(wait(lambda: self.told_focus(row, kind), step=0.2),
                            f"the browser never told its focus in {row}: {self.look()!r}")

    def page_focus(self):
        """Where the page has its focus, as its title names it (the browser
        writes its own name after the page's title)."""
        found = re.findall(r"\| focus (\S+)", self.title())
        return found[-1] if found else None

    def told_focus(self, row, kind):
        """Whether the bus tells the focus on `row`: of its kind, and on an
        object of its own (a look that still tells the row before is
        stale)."""
        look = self.look()
        if not look.startswith(kind):
            return False
        told = look.split("; ")[0].rsplit("(", 1)[-1].rstrip(")")
        if any(other != row and seen == told for other, seen in self.told_on.items()):
            return False
        self.told_on[row] = told
        return True

    def look(self):
        pid = xdotool("getwindowpid", self.window, check=False).strip()
        return subprocess.run([PROBE, pid, "1"], capture_output=True, text=True).stdout

    def ready(self):
        """Where the browser tells its focus: no send before it is seen on
        the bus telling the field that has it. As it comes: it never tells."""
        if not self.TELLS:
            return
        # Firefox starts telling after a change of focus.
        def told():
            self.focus("body", told=False)
            self.focus("input", told=False)
            return self.look().startswith("text field")
        self.assertTrue(wait(told, step=0.5), f"the browser never told its focus: {self.look()!r}")

    def send(self, text):
        return self.s.invoke("send_text_to_window", {"hwnd": self.window, "text": text})

    def assert_sent(self, row, shown):
        self.sent += 1
        expected = f"sent {self.sent} [{row}]: {shown}"
        self.assertTrue(wait(lambda: self.title().startswith(expected)), f"{self.title()!r}, not {expected!r}")

    def assert_sent_or_truthfully_refused(self, row, text, shown):
        """The phrase sent and said sent; or, where how soon the browser
        fetches or tells its focus decides (a loaded machine), refused as
        it is: after a look that ran out nothing was pasted, so Enter in the
        field sends an empty line; after a fetch that did not come in time
        the page says the phrase may be in the field, and it may."""
        answer = self.send(text)
        if answer == ["ok", None]:
            return self.assert_sent(row, shown)
        self.assertIn(answer, (["err", NOT_TAKEN], ["err", FOCUS_UNKNOWN]))
        self.assert_nothing_went_out()
        xdotool("key", "Return", check=False)
        self.sent += 1
        expected = f"sent {self.sent} [{row}]: "
        self.assertTrue(wait(lambda: self.title().startswith(expected)), self.title())
        if answer[1] == FOCUS_UNKNOWN:
            self.assertNotIn(shown, self.title())

    def assert_nothing_went_out(self):
        self.assertTrue(self.title().startswith(f"sent {self.sent} ") or self.sent == 0
                        and self.title().startswith("chat "), self.title())

    def test_every_send_is_told_as_it_went(self):
        self.ready()
        texts = [
            ("a phrase into the <input>", "input", PHRASE, PHRASE),
            ("a phrase into the editor of paragraphs", "para", PHRASE, PHRASE),
            ("two lines into the contenteditable", "editable", "First line\nSecond line", "First line"),
            ("😀 and 👍🏽 into the <textarea>", "textarea", "Hi \U0001F600 ok \U0001F44D\U0001F3FD",
             "Hi \U0001F600 ok \U0001F44D\U0001F3FD"),
            ("a field that writes :) as an emoji", "rewrite", "Fine :)  thanks", "Fine \U0001F642 thanks"),
            ("the shadow root's field", "shadow", PHRASE, PHRASE),
            ("the iframe's field", "frame", PHRASE, PHRASE),
        ]
        for name, row, text, shown in texts:
            with self.subTest(name):
                self.focus(row)
                self.assert_sent_or_truthfully_refused(row, text, shown)

        # A picture: where the field is read, it is sent only where the field
        # shows it; where the browser tells nothing, it is pasted and left
        # for the user's Enter. Either way no Enter goes out after a picture
        # the field dropped.
        picture = "file://" + self.picture
        for name, row in (("into the contenteditable", "editable"), ("into the one-line field", "input"),
                          ("into the editor that shows it beside its field", "para")):
            with self.subTest("a picture " + name):
                self.focus(row)
                answer = self.send(picture)
                if answer == ["ok", None]:
                    self.assert_sent(row, "")
                    self.assertIn("(+1 pictures)", self.title())
                else:
                    self.assertIn(answer[1], self.PICTURE_REFUSED, answer)
                    self.assert_nothing_went_out()
                    xdotool("key", "Escape", check=False)

        with self.subTest("a phrase of a line and a picture into the one-line field"):
            self.focus("input")
            answer = self.send("Line before the picture\n" + picture)
            self.assertEqual(answer[0], "err")
            # The line goes out once and alone (no empty line after it; the
            # later counts would show one), unless it was refused as not
            # pasted on a loaded machine.
            line = f"sent {self.sent + 1} [input]: Line before the picture"
            if wait(lambda: self.title().startswith(line), timeout=30):
                self.sent += 1
                self.assertIn(answer[1], self.PICTURE_REFUSED, answer)
            else:
                self.assertIn(answer[1], (NOT_TAKEN, FOCUS_UNKNOWN), answer)
                self.assert_nothing_went_out()

        # Nothing goes out from the page body or the address bar. Where the
        # browser tells nothing, a browser that asks the clipboard from its
        # page body (Chromium) is taken as a field: the answer is then "sent"
        # though nothing arrived (a limit the README names). A browser on the
        # bus that tells nothing may still have its look run out on a loaded
        # machine: refused, nothing pasted.
        places = [("the page body", "body")]
        if self.TELLS:
            places.append(("the address bar", "address bar"))
        for name, row in places:
            with self.subTest(name):
                self.focus(row)
                answer = self.send(PHRASE)
                if self.TELLS:
                    self.assertIn(answer, (["err", NOT_TEXT_FIELD], ["err", FOCUS_UNKNOWN]))
                else:
                    self.assertIn(answer, (["ok", None], ["err", NOT_TAKEN], ["err", NOT_TEXT_FIELD],
                                           ["err", FOCUS_UNKNOWN]))
                self.assert_nothing_went_out()
                self.assertTrue(self.title().startswith("sent "), self.title())  # still the chat, no web search
                xdotool("key", "Escape", check=False)

        # And the field itself still sends, once.
        self.focus("input")
        self.assert_sent_or_truthfully_refused("input", PHRASE, PHRASE)


def firefox(cls, profile, page, env):
    with open(os.path.join(profile, "user.js"), "w") as f:
        for name, value in PREFS.items():
            text = ("true" if value else "false") if isinstance(value, bool) else f'"{value}"'
            f.write(f'user_pref("{name}", {text});\n')
    return subprocess.Popen(["firefox-esr", "--no-remote", "--new-instance", "--profile", profile, page],
                            env={**cls.app.env, **env}, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def chromium(cls, profile, page, flags, env):
    root = hasattr(os, "geteuid") and os.geteuid() == 0
    command = ["chromium", "--no-first-run", "--disable-gpu", "--disable-quic", "--disable-sync",
               "--disable-background-networking", "--disable-component-update", "--no-default-browser-check",
               "--password-store=basic", f"--user-data-dir={profile}", *(["--no-sandbox"] if root else []),
               *flags, page]
    return subprocess.Popen(command, env={**cls.app.env, **env}, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


@unittest.skipUnless(shutil.which("firefox-esr"), "Firefox ESR is not installed")
class SendIntoFirefoxTest(BrowserSends, unittest.TestCase):
    @classmethod
    def start_browser(cls, profile, page):
        return firefox(cls, profile, page, {"GNOME_ACCESSIBILITY": "1"})


@unittest.skipUnless(shutil.which("firefox-esr"), "Firefox ESR is not installed")
class SendIntoFirefoxAsItComesTest(BrowserSends, unittest.TestCase):
    TELLS = False
    PICTURE_REFUSED = (NOT_TAKEN, OTHER_KIND, NOTHING_ADDED, FOCUS_UNKNOWN, PASTED_UNSENT)

    @classmethod
    def start_browser(cls, profile, page):
        return firefox(cls, profile, page, {})


@unittest.skipUnless(shutil.which("chromium"), "Chromium is not installed")
class SendIntoChromiumTest(BrowserSends, unittest.TestCase):
    @classmethod
    def start_browser(cls, profile, page):
        return chromium(cls, profile, page, ["--force-renderer-accessibility"], {"ACCESSIBILITY_ENABLED": "1"})


@unittest.skipUnless(shutil.which("chromium"), "Chromium is not installed")
class SendIntoChromiumAsItComesTest(BrowserSends, unittest.TestCase):
    TELLS = False
    PICTURE_REFUSED = (NOT_TAKEN, OTHER_KIND, NOTHING_ADDED, FOCUS_UNKNOWN, PASTED_UNSENT)

    @classmethod
    def start_browser(cls, profile, page):
        return chromium(cls, profile, page, [], {})


if __name__ == "__main__":
    unittest.main()
