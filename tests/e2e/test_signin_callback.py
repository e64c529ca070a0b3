"""End to end: a forged sign-in callback from a web page. While a Google
sign-in waits for its browser, a page in another browser (WebKitGTK's
MiniBrowser, driven through WebKitWebDriver) sends the program's callback
address the tokens of another account by every means a page has without
navigating: fetches, an image, a script, a frame. None is taken; the real
browser journey that follows signs in, and the toast names its account."""

import http.server
import os
import socketserver
import subprocess
import sys
import threading
import unittest
import urllib.parse

from harness import App
from test_signin import callback_port_free, callback_port_owner, register_stand_in_browser
from ui import HERE, FakeCloud, Keyring, Page, capture_console, debug_dump, lines, wait_until
from webdriver import Driver

MINI_BROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
CALLBACK = "http://127.0.0.1:1430/auth/callback"


def setUpModule():
    global cloud
    cloud = FakeCloud()


def tearDownModule():
    cloud.stop()


def forging_page(token, refresh):
    """A page that tries every load a page may start on its own."""
    query = urllib.parse.urlencode({"token": token, "refresh": refresh, "provider": "google"})
    target = f"{CALLBACK}?{query}"
    return f"""<!doctype html><html><body><script>
const target = {target!r};
const tries = [
  fetch(target, {{mode: 'no-cors'}}).then(() => 'fetch no-cors', () => 'fetch no-cors'),
  fetch(target).then(() => 'fetch cors', () => 'fetch cors'),
  fetch(target.replace('/auth/callback', '/auth/error'), {{mode: 'no-cors'}}).then(() => 'error', () => 'error'),
  new Promise((done) => {{ const i = new Image(); i.onload = i.onerror = () => done('image'); i.src = target + '&i' }}),
  new Promise((done) => {{ const s = document.createElement('script'); s.onload = s.onerror = () => done('script');
                          s.src = target + '&s'; document.body.appendChild(s) }}),
  new Promise((done) => {{ const f = document.createElement('iframe'); f.onload = () => done('frame');
                          f.src = target + '&f'; document.body.appendChild(f) }}),
];
Promise.all(tries).then((names) => {{ document.title = 'done: ' + names.join(', ') }});
</script></body></html>""".encode()


class ForgedCallbackTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.access(MINI_BROWSER, os.X_OK), f"WebKitGTK's MiniBrowser is missing ({MINI_BROWSER})")
        self.app = None
        self.keyring = None
        self.pages = None
        self.browser = None

    def tearDown(self):
        if self.browser:
            self.browser.stop()
        if self.pages:
            self.pages.shutdown()
            self.pages.server_close()
        if self.app:
            debug_dump(self.app)
            self.app.cleanup()
        if self.keyring:
            self.keyring.stop()

    def serve(self, body):
        """The attacker's site on a loopback port of its own."""
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.pages = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.pages.serve_forever, daemon=True).start()
        return f"http://127.0.0.1:{self.pages.server_address[1]}/news.html"

    def test_a_page_cannot_hand_the_waiting_sign_in_another_account(self):
        email = "agent.four@gmail.example"
        cloud.post("/__fake/google-user", {"email": email, "display_name": "Agent Four"})
        attacker = cloud.post("/__fake/accounts", {"email": "attacker@example.com", "password": "x-1",
                                                   "display_name": "Attacker"})
        app = self.app = App(settings=cloud.settings())
        self.keyring = Keyring(app.home)
        register_stand_in_browser(app)
        parked = os.path.join(app.home, "parked-address")
        app.env["STAND_IN_BROWSER_PARK"] = parked
        app.start()
        # CTest runs this on a loopback of its own; without one (no root) another
        # program may take the fixed port first, and then the case fails.
        for _ in range(3):
            if wait_until(lambda: callback_port_owner() in app.pids(), timeout=5):
                break
            app.stop()
            wait_until(callback_port_free, timeout=120, step=0.5)
            app.start()
        self.assertIn(callback_port_owner(), app.pids(), "another program holds 127.0.0.1:1430")
        capture_console(app.session)
        page = Page(app.session)
        log = os.path.join(app.home, "webdriver.log")

        # The sign-in waits: its browser has the address and has not gone on.
        page.click(".login-button")
        page.click(".login-google")
        self.assertTrue(wait_until(lambda: os.path.exists(parked)), "the browser was never opened")
        page.wait_text(".login-google", "Logging in...")

        # Meanwhile a page the user visits tries the callback with the attacker's tokens.
        self.browser = Driver(app.env, os.path.join(app.home, "minibrowser.log"))
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": MINI_BROWSER, "args": ["--automation"]}}}}
        tab = self.browser.request("POST", "/session", caps, timeout=90)["sessionId"]
        site = self.serve(forging_page(attacker["access_token"], attacker["refresh_token"]))
        self.browser.request("POST", f"/session/{tab}/url", {"url": site})
        title = wait_until(lambda: self.browser.request("GET", f"/session/{tab}/title") or "")
        self.assertTrue(title.startswith("done:"), title)

        refused = lambda: lines(log, "Refused an auth ")
        self.assertTrue(wait_until(lambda: len(refused()) >= 6), refused())
        self.assertEqual(lines(log, "Auth callback received"), [])
        self.assertEqual(lines(log, "Auth error received"), [])
        self.assertIsNone(page.store("store.user"))
        self.assertEqual(page.text(".login-google"), "Logging in...")

        # The real journey goes on in the user's browser and signs in to the user's account.
        with open(parked) as f:
            address = f.read()
        env = dict(app.env)
        del env["STAND_IN_BROWSER_PARK"]
        subprocess.run([sys.executable, os.path.join(HERE, "stand_in_browser.py"), address], env=env,
                       check=True, timeout=60)
        page.wait_text(".user-email", email)
        self.assertEqual(page.store("store.user")["email"], email)
        page.wait_text(".toast", f"Signed in with Google as {email}")
        page.screenshot("signin-google-toast")
        self.assertEqual(len(lines(log, "Auth callback received")), 1)


if __name__ == "__main__":
    unittest.main()
