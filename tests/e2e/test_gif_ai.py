"""End to end: the GIF picker and the AI reply dialog in the real window.
A GIF chosen from the fake GIF service reaches the stand-in IM client as a
file on the clipboard and is kept in the recent list; with a signed-in user
and AI reply on, a Ctrl drag over a customer's message in an IM window opens
the dialog with the fake cloud's reply, and Send puts it into that window."""

import json
import os
import shutil
import subprocess
import threading
import time
import unittest

from fake_gif import API_KEY, FakeGifService, make_gif
from harness import App
from ui import (BUILD, FakeCloud, Keyring, Page, capture_console, debug_dump, main_window, sign_in_by_email, wait_until,
                window_geometry)

STAND_IN = os.environ.get("PELLORIN_IM_STAND_IN") or os.path.join(BUILD, "tests", "stand-in", "telegram-desktop")
TARGET = os.environ.get("PELLORIN_SELECTION_TARGET") or os.path.join(BUILD, "tests", "stand-in", "hook_selection_target")


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], check=True, capture_output=True, text=True,
                          timeout=10).stdout


def lines(path, prefix):
    try:
        with open(path) as f:
            return [line.rstrip("\n") for line in f if line.startswith(prefix)]
    except FileNotFoundError:
        return []


class Lines:
    """A process's output lines as they come, read on a thread of their own."""

    def __init__(self, stream):
        self.seen = []
        self.thread = threading.Thread(target=lambda: self.seen.extend(iter(stream.readline, "")), daemon=True)
        self.thread.start()

    def starting(self, prefix):
        return [line.rstrip("\n") for line in list(self.seen) if line.startswith(prefix)]


class GifAndAIReplyTest(unittest.TestCase):
    def setUp(self):
        self.cloud = FakeCloud()
        self.addCleanup(self.cloud.stop)
        self.gifs = FakeGifService().__enter__()
        self.addCleanup(self.gifs.__exit__, None, None, None)
        settings = dict(self.cloud.settings(), GIF_SERVICE_URL=self.gifs.base, GIF_SERVICE_KEY=API_KEY)
        self.app = App(settings=settings)
        self.keyring = Keyring(self.app.home)
        self.addCleanup(self.keyring.stop)
        self.addCleanup(self.app.cleanup)
        self.addCleanup(lambda: debug_dump(self.app))
        self.app.start()
        capture_console(self.app.session)
        self.page = Page(self.app.session)

    def attached_to(self, process_name):
        attached = wait_until(lambda: (self.page.store("store.attachedApp") or {}).get("process_name") == process_name)
        self.assertTrue(attached, f"the window was not attached to {process_name}")
        return self.page.store("store.attachedApp")

    def docked_beside(self, xid):
        """The main window stands at the IM window's right edge at the IM
        window's height, and the page is laid out at that size. The store names
        the IM window before docking moves and resizes the main window, and a
        click aimed before the resize lands where the button no longer is (the
        GIF button sits at the bottom of the window)."""
        left, _, width, height = window_geometry(xid)

        def settled():
            main = main_window()
            if not main:
                return False
            x, _, w, h = window_geometry(main)
            view = self.app.session.execute("return [window.innerWidth, window.innerHeight]")
            return abs(x - (left + width)) <= 40 and h <= height + 40 and view == [w, h]
        self.assertTrue(wait_until(settled), "the main window did not dock beside the IM window")

    def first_page_shown(self):
        """The picker's trending GIFs on screen. A first page that has not come
        within the picker's own limit shows its failure: what the service was
        asked is printed and Retry is pressed once, as a user would."""
        first = ".giphy-panel [data-gif-id='trend0']"
        panel = "return document.querySelector('.giphy-panel')?.innerText ?? 'no panel'"

        def report(what):
            print(what, "; the GIF service was asked:", self.gifs.searches(),
                  "; the panel says:", self.app.session.execute(panel))

        try:
            outcome = self.app.session.wait_for(
                f"return document.querySelector({json.dumps(first)}) ? 'shown'"
                " : document.querySelector('.giphy-failed') ? 'failed' : null")
            if outcome == "failed":
                report("the picker's first page failed")
                self.page.click(".giphy-retry")
            self.page.find(first)
        except TimeoutError:
            report("no trending GIFs")
            raise

    def test_a_a_gif_chosen_in_the_picker_is_pasted_as_a_file_and_kept_as_recent(self):
        page = self.page
        log = os.path.join(self.app.home, "stand-in.log")
        stand_in = subprocess.Popen([STAND_IN, log], env=self.app.env)
        self.addCleanup(lambda: (stand_in.kill(), stand_in.wait(10)))
        ready = wait_until(lambda: lines(log, "ready "))
        self.assertTrue(ready, "the stand-in IM window did not come up")
        xdotool("windowactivate", "--sync", ready[0].split()[1])
        self.attached_to("telegram-desktop")
        self.docked_beside(ready[0].split()[1])

        page.click(".giphy-button")
        self.first_page_shown()
        page.screenshot("gif-picker-trending")
        page.type(".giphy-search", "cats")
        page.find(".giphy-panel [data-gif-id='cats3']")
        self.assertEqual(self.gifs.searches()[-1][1]["q"], "cats")
        page.screenshot("gif-picker-search")
        page.click(".giphy-panel [data-gif-id='cats3']")
        page.wait_gone(".giphy-panel")

        # The stand-in was handed the GIF as a file and pasted it.
        uris = wait_until(lambda: lines(log, "uris: "))
        self.assertTrue(lines(log, "paste"), "nothing was pasted into the IM window")
        self.assertIn("text/uri-list", " ".join(lines(log, "targets:")))
        self.assertEqual(len(uris), 1, uris)
        uri = uris[0].split()[1]
        self.assertTrue(uri.startswith("file:///") and uri.endswith(".gif"), uri)
        with open(uri[len("file://"):], "rb") as f:
            self.assertEqual(f.read(), make_gif(3))

        ok, recent = self.app.session.invoke("get_recent_gifs", {"user_id": None})
        self.assertEqual(ok, "ok", recent)
        self.assertEqual([(r["gif_id"], r["gif_title"], r["gif_url"]) for r in recent],
                         [("cats3", "Cats GIF 3", f"{self.gifs.base}/media/cats3.gif")])
        self.assertEqual(recent[0]["gif_preview_url"], f"{self.gifs.base}/media/cats3-small.gif")

        # The recent tab shows it the next time.
        page.click(".giphy-button")
        page.click(".giphy-tab[data-tab='recent']")
        page.find(".giphy-panel [data-gif-id='cats3']")
        page.screenshot("gif-picker-recent")

    def test_b_a_ctrl_drag_over_a_message_opens_the_ai_reply_and_send_puts_it_into_the_window(self):
        page = self.page
        email = "agent.four@example.com"
        self.cloud.post("/__fake/accounts", {"email": email, "password": "secret-4", "display_name": "Agent Four"})
        sign_in_by_email(page, email, "secret-4")
        page.wait_text(".user-email", email)
        page.wait_gone(".login-modal")

        # AI reply on, through the settings view.
        page.click(".settings-toggle")
        page.click("[data-setting='aiReply']")
        self.assertTrue(wait_until(lambda: page.store("store.aiReplyEnabled")))
        self.assertEqual(page.s.execute("return localStorage.getItem('aiReplyEnabled')"), "true")
        page.click(".settings-toggle")
        page.find(".phrases-tab")

        # The customer's message, in a window of a program known as an IM client.
        folder = os.path.join(self.app.home, "im")
        os.makedirs(folder)
        program = shutil.copy(TARGET, os.path.join(folder, "telegram-desktop"))
        target = subprocess.Popen([program, "telegram-desktop", "Customer chat", "echo"], stdout=subprocess.PIPE,
                                  text=True, env=self.app.env)
        self.addCleanup(lambda: (target.kill(), target.wait(10), target.stdout.close()))
        out = Lines(target.stdout)
        if os.environ.get("E2E_DEBUG"):
            self.addCleanup(lambda: print("IM window:", out.seen))
        ready = wait_until(lambda: out.starting("ready "))
        self.assertTrue(ready, "the IM window did not come up")
        x0, y0, x1, y1 = map(int, ready[0].split()[1:5])
        window = wait_until(lambda: xdotool("search", "--onlyvisible", "--name", "^Customer chat$").split())
        xdotool("windowactivate", "--sync", window[0])
        self.attached_to("telegram-desktop")
        # Docking moves the main window beside it; the chat stays in front.
        time.sleep(1)
        xdotool("windowactivate", "--sync", window[0])

        xdotool("keydown", "ctrl")
        xdotool("mousemove", "--sync", x0, y0)
        xdotool("mousedown", 1)
        for i in range(1, 6):
            xdotool("mousemove", "--sync", x0 + (x1 - x0) * i // 5, y1)
        xdotool("mouseup", 1)
        xdotool("keyup", "ctrl")

        page.find(".ai-reply-panel", timeout=20)
        self.assertEqual(page.text(".ai-selected-text"), "alpha beta")
        reply = page.s.wait_for("const e = document.querySelector('.ai-reply-text');"
                                "return e && e.value !== '' && !e.disabled ? e.value : null;", 20)
        self.assertEqual(reply, "[reply] alpha beta")
        asked = self.cloud.requests_to("/api/ai/reply")
        self.assertEqual(len(asked), 1)
        self.assertIn('"alpha beta"', asked[0]["body"])
        self.assertTrue(asked[0]["headers"].get("authorization", "").startswith("Bearer "))
        page.screenshot("ai-reply")

        page.click(".ai-send")
        page.wait_gone(".ai-reply-panel")
        delivered = wait_until(lambda: [t for t in out.starting("text: ") if t.startswith("text: [reply] alpha beta")])
        self.assertTrue(delivered, out.starting("text: "))


if __name__ == "__main__":
    unittest.main()
