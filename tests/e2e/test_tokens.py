"""End to end: the account's tokens beside a Secret Service that answers reads
but takes no write (a keyring whose password prompt waits for nobody), and
cloud requests whose answers trickle in.

A sign-in keeps the tokens in web storage; at the next start, while the move
into the Secret Service still waits on it, they are read from there: the
start-up refresh goes out with the stored refresh token and a timed sync
carries the new access token. After the sign-out no token is left in the web
view's files. A translation whose answer trickles ends with its failure toast
at the whole-request limit."""

import json
import os
import subprocess
import time
import unittest

from harness import App
from ui import FakeCloud, Page, capture_console, debug_dump, sign_in_by_email, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
STAND_IN = os.environ.get("PELLORIN_STAND_IN_SECRETS") or os.path.join(
    HERE, "..", "..", "build", "tests", "stand_in_secret_service")
EMAIL = "agent.tokens@example.com"
# What libsecret calls to store an item.
WRITES = {"call ReadAlias", "call CreateCollection", "call CreateItem"}


class StandInSecrets:
    """tests/e2e/stand_in_secret_service on the test's session bus."""

    def __init__(self, mode):
        self.proc = subprocess.Popen([STAND_IN, mode], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.calls = []
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("the stand-in Secret Service did not start")
        os.set_blocking(self.proc.stdout.fileno(), False)

    def seen(self):
        while True:
            line = self.proc.stdout.readline()
            if not line:
                return self.calls
            self.calls.append(line.strip())

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(10)
        self.proc.stdout.close()


def files_holding(root, texts):
    """The files under root that hold any of the texts (UTF-8 or UTF-16)."""
    found = []
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except OSError:
                continue
            for text in texts:
                if text.encode() in data or text.encode("utf-16-le") in data:
                    found.append(os.path.relpath(path, root))
    return found


class TokensTest(unittest.TestCase):
    def setUp(self):
        self.cloud = FakeCloud()
        self.app = App(settings=self.cloud.settings())
        self.secrets = None

    def tearDown(self):
        debug_dump(self.app)
        self.app.cleanup()
        if self.secrets:
            self.secrets.stop()
        self.cloud.stop()

    def start(self, mode):
        if self.secrets:
            self.secrets.stop()
        self.secrets = StandInSecrets(mode)
        self.app.start()
        capture_console(self.app.session)
        return Page(self.app.session)

    def local(self, key):
        return self.app.session.execute("return localStorage.getItem(arguments[0])", key)

    def test_tokens_kept_in_web_storage_are_found_at_the_next_start_and_leave_no_trace_after_sign_out(self):
        self.cloud.post("/__fake/accounts", {"email": EMAIL, "password": "secret-5", "display_name": "Tokens"})
        page = self.start("refuse")
        sign_in_by_email(page, EMAIL, "secret-5")
        page.wait_text(".user-email", EMAIL)
        # The write was refused: the tokens are in web storage.
        signed_in = wait_until(lambda: self.local("access_token") and self.local("refresh_token")
                               and [self.local("access_token"), self.local("refresh_token")])
        self.assertTrue(signed_in)
        self.assertTrue(WRITES & set(self.secrets.seen()))

        self.app.stop()
        self.cloud.post("/__fake/clear-requests")
        page = self.start("hold")
        # Signed in, the start-up refresh sent with the kept refresh token, the
        # library loaded, while the move's write still waits on the keyring.
        refreshed = wait_until(lambda: self.cloud.requests_to("/api/auth/refresh"), timeout=20)
        self.assertEqual(len(refreshed), 1)
        self.assertEqual(json.loads(refreshed[0]["body"]), {"refresh_token": signed_in[1]})
        self.assertTrue(page.store("store.isLoggedIn"))
        new_access = wait_until(lambda: self.local("access_token") != signed_in[0] and self.local("access_token"))
        self.assertTrue(new_access)
        new_refresh = self.local("refresh_token")
        self.assertTrue(WRITES & set(self.secrets.seen()))

        # A timed sync carries the new access token.
        self.app.session.execute("document.querySelector('#app').__vue_app__.config.globalProperties"
                                 ".$pinia._s.get('app').performAutoSync()")
        checks = wait_until(lambda: self.cloud.requests_to("/api/sync/check"))
        self.assertEqual(checks[0]["headers"].get("authorization"), "Bearer " + new_access)

        # After the move failed (10 s), the tokens are still read from web storage.
        time.sleep(11)
        self.assertEqual(self.local("access_token"), new_access)

        # A translation whose answer trickles in ends at the whole-request limit.
        self.cloud.post("/__fake/fault", {"path": "/api/translate", "trickle_ms": 1000})
        self.app.session.execute(
            "const store = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('app');"
            "return (async () => { await store.addGroup({ name: 'Replies', color: '#3b82f6' });"
            " await store.addPhrase({ text: 'Ihr Paket ist unterwegs.', group_id: store.groups[0].id }); })()")
        page.click(".phrase-card .translate-button")
        # Without the limit the answer would take minutes and then be sent.
        self.assertIn("Translation failed", page.wait_text(".toast", "Translation failed", timeout=90))
        self.assertEqual(len(self.cloud.requests_to("/api/translate")), 1)

        # Sign out: no token in the web view's files.
        page.wait_gone(".toast")
        page.click(".logout-button")
        page.find(".confirm-panel")
        page.click(".confirm-panel button:last-of-type")
        page.find(".login-button")
        self.assertTrue(wait_until(lambda: self.local("access_token") is None))
        time.sleep(2)  # the web view's own writes
        self.assertIsNone(self.local("refresh_token"))
        tokens = [*signed_in, new_access, new_refresh]
        self.assertEqual(files_holding(self.app.data_dir, tokens), [])


if __name__ == "__main__":
    unittest.main()
