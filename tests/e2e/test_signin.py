"""End to end: signing in through the window's dialogs against build/fake-cloud.
Registration by e-mail with the mailed code, whose library a sync pushes and a
second profile signed in to the same account pulls; a password reset followed
by a sign-in with the new password; a Google sign-in whose browser journey (a
stand-in default browser registered in the private XDG folders) ends at the
program's callback server on 127.0.0.1:1430. These run one at a time: the
callback server's port is fixed."""

import os
import re
import socket
import subprocess
import unittest

from harness import App
from ui import FakeCloud, Keyring, Page, capture_console, debug_dump, wait_until

PHRASE_TEXT = "Thanks for waiting, your refund is on its way."


def setUpModule():
    global cloud
    cloud = FakeCloud()


def tearDownModule():
    cloud.stop()


def in_store(page, body):
    """Runs `body` as an async function over the application store (`store`)."""
    result = page.s.execute_async(
        "const done = arguments[arguments.length - 1];"
        "const store = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('app');"
        f"(async () => {{ {body} }})().then(() => done(null), (e) => done(String(e)));")
    if result is not None:
        raise AssertionError(f"the store answered {result}")


class SignInTest(unittest.TestCase):
    def setUp(self):
        self.apps = []
        self.keyrings = []

    def tearDown(self):
        for app in self.apps:
            debug_dump(app)
            app.cleanup()
        for keyring in self.keyrings:
            keyring.stop()

    def start(self, prepare=None):
        """A profile of its own (HOME, XDG folders, Secret Service), started."""
        app = App(settings=cloud.settings())
        self.apps.append(app)
        for keyring in self.keyrings:
            keyring.stop()
        self.keyrings.append(Keyring(app.home))
        if prepare:
            prepare(app)
        app.start()
        capture_console(app.session)
        return app, Page(app.session)

    def open_email_dialog(self, page, mode):
        page.click(".login-button")
        page.find(".login-modal")
        page.click(".login-register" if mode == "register" else ".login-email")
        page.find(".email-auth-modal")

    def sign_in(self, page, email, password):
        self.open_email_dialog(page, "login")
        page.type(".email-input", email)
        page.type(".password-input input", password)
        page.click(".email-submit")

    def signed_in_as(self, page, email):
        page.wait_text(".user-email", email)
        page.wait_gone(".login-modal")
        self.assertFalse(page.shown(".login-button"))
        return page.store("store.user")

    def test_a_registration_signs_in_and_a_second_profile_pulls_the_pushed_library(self):
        email = "agent.one@example.com"
        app, page = self.start()
        self.open_email_dialog(page, "register")
        page.screenshot("signin-email-register-empty")
        page.type(".email-input", email)
        page.type(".password-input input", "secret-1")
        page.wait_text(".email-available", "")  # the check of the address answered
        page.type(".display-name-input", "Agent One")
        page.click(".send-code")
        page.wait_text(".email-auth-success", "")
        page.type(".code-input", cloud.verification_code(email))
        page.screenshot("signin-email-register-filled")
        page.click(".email-submit")

        user = self.signed_in_as(page, email)
        self.assertEqual(page.text(".user-name"), "Agent One")
        self.assertEqual((user["email"], user["provider"]), (email, "email"))
        self.assertEqual(app.session.invoke("get_user_by_email", {"email": email})[1]["id"], user["id"])

        # A phrase of this account, then a sign-in again: its sync pushes it.
        ok, group = app.session.invoke("create_group", {"user_id": user["id"], "name": "Refunds"})
        self.assertEqual(ok, "ok", group)
        ok, phrase = app.session.invoke("create_phrase", {
            "user_id": user["id"], "group_id": group["id"], "title": "Refund", "text": PHRASE_TEXT})
        self.assertEqual(ok, "ok", phrase)
        page.click(".logout-button")
        page.click(".confirm-overlay .confirm-ok")
        page.find(".login-button")
        pushes = len(cloud.requests_to("/api/sync/push"))
        self.sign_in(page, email, "secret-1")
        self.signed_in_as(page, email)
        self.assertTrue(wait_until(lambda: any(PHRASE_TEXT in r["body"] for r in cloud.requests_to("/api/sync/push")[pushes:])),
                        "the sign-in's sync pushed no phrase")
        self.assertTrue(wait_until(lambda: app.session.invoke("check_dirty_data", {"user_id": user["id"]}) == ["ok", False]))
        app.stop()

        # Another profile, another HOME: the same account brings the phrase.
        other, page2 = self.start()
        self.assertEqual(other.session.invoke("get_user_by_email", {"email": email}), ["ok", None])
        self.sign_in(page2, email, "secret-1")
        self.assertEqual(self.signed_in_as(page2, email)["id"], user["id"])
        phrases = wait_until(lambda: other.session.invoke("get_all_phrases", {"user_id": user["id"]})[1])
        self.assertIn(PHRASE_TEXT, [p["text"] for p in phrases])
        page2.wait_text(".phrases-tab", PHRASE_TEXT)

    def test_b_a_password_reset_then_a_sign_in_with_the_new_password(self):
        email = "agent.two@example.com"
        cloud.post("/__fake/accounts", {"email": email, "password": "old-pass-1", "display_name": "Agent Two"})
        app, page = self.start()
        # A category of the guest's own is chosen when the account signs in (below).
        in_store(page, "await store.addCategory({ name: 'Guest Sales', color: '' })")
        page.click(".category-header")
        page.s.execute("[...document.querySelectorAll('[data-category-id]')]"
                       ".find((c) => c.textContent.includes('Guest Sales')).click()")
        page.wait_text(".category-count", "- Guest Sales")
        self.open_email_dialog(page, "login")
        page.screenshot("signin-email-login")
        page.click(".forgot-password")
        page.find(".reset-password-modal")
        page.type(".reset-email", email)
        page.screenshot("signin-reset-step-1")
        page.click(".reset-send-code")
        page.wait_text(".reset-sent-to", email)
        page.type(".reset-code", cloud.verification_code(email))
        page.type(".reset-new input", "new-pass-2")
        page.type(".reset-confirm input", "new-pass-2")
        page.screenshot("signin-reset-step-2")
        page.click(".reset-submit")
        page.wait_text(".reset-success", "")
        page.screenshot("signin-reset-done")
        page.wait_gone(".reset-password-modal")
        page.find(".email-auth-success")

        # The old password is refused now; the new one signs in.
        page.type(".email-input", email)
        page.type(".password-input input", "old-pass-1")
        page.click(".email-submit")
        page.wait_text(".email-auth-error", "")
        page.screenshot("signin-email-login-error")
        self.assertIsNone(page.store("store.user"))
        page.type(".password-input input", "new-pass-2")
        # Enter on the remember box signs in, as on a check box of a form.
        remembered = page.s.execute("return document.querySelector('#rememberPassword').checked")
        page.press("#rememberPassword", "\ue007")
        user = self.signed_in_as(page, email)
        self.assertEqual(page.s.execute("return localStorage.getItem('pellorin_remember_email')"),
                         email if remembered else None)
        self.assertEqual((user["display_name"], user["provider"]), ("Agent Two", "email"))
        # The account has no such category: its default one is shown, and a
        # phrase added now is on the screen.
        page.wait_text(".category-count", "- Default Category")
        in_store(page, "const group = await store.addGroup({ name: 'Refunds' });"
                       f"await store.addPhrase({{ text: {PHRASE_TEXT!r}, group_id: group.id }})")
        page.wait_text(".phrases-tab", PHRASE_TEXT)
        page.screenshot("signin-signed-in-list")
        # The tokens went to the Secret Service, not into web storage.
        self.assertEqual(page.s.execute("return [localStorage.getItem('access_token'), localStorage.getItem('refresh_token')]"),
                         [None, None])
        self.assertEqual(app.session.invoke("get_user_by_email", {"email": email})[1]["id"], user["id"])

    def test_c_a_google_sign_in_through_the_default_browser_and_the_callback_server(self):
        email = "agent.three@gmail.example"
        cloud.post("/__fake/google-user", {"email": email, "display_name": "Agent Three"})
        app, page = self.start(prepare=register_stand_in_browser)
        # Outside CTest another program may take the fixed port first: start again.
        for _ in range(3):
            if wait_until(lambda: callback_port_owner() in app.pids(), timeout=5):
                break
            app.stop()
            wait_until(callback_port_free, timeout=120, step=0.5)
            app.start()
            capture_console(app.session)
            page = Page(app.session)
        self.assertIn(callback_port_owner(), app.pids(), "another program holds 127.0.0.1:1430")
        page.click(".login-button")
        page.find(".login-modal")
        page.screenshot("signin-login-method")
        page.click(".login-google")

        user = self.signed_in_as(page, email)
        self.assertEqual((user["display_name"], user["provider"]), ("Agent Three", "google"))
        self.assertEqual(page.text(".user-name"), "Agent Three")
        row = app.session.invoke("get_user_by_email", {"email": email})[1]
        self.assertEqual((row["id"], row["provider"]), (user["id"], "google"))
        with open(app.browser_log) as f:
            journey = f.read().splitlines()
        self.assertTrue(journey[0].startswith(f"open {cloud.origin}/o/oauth2/auth?"), journey)
        self.assertIn(f"redirect {cloud.origin}/auth/google/callback?code&state", journey)
        self.assertEqual(journey[-1], "done 200 http://127.0.0.1:1430/auth/callback?token&refresh&provider")


def callback_port_free():
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", 1430))
            return True
        except OSError:
            return False


def callback_port_owner():
    """The process listening on 127.0.0.1:1430, if any."""
    out = subprocess.run(["ss", "-Hltnp", "sport = :1430"], capture_output=True, text=True, timeout=10).stdout
    found = re.search(r"pid=(\d+)", out)
    return int(found.group(1)) if found else None


def register_stand_in_browser(app):
    """Makes the stand-in browser the private user's default for web addresses
    (and waits until no other program holds the callback server's port)."""
    if not wait_until(callback_port_free, timeout=120, step=0.5):
        raise AssertionError("127.0.0.1:1430 stays taken by another program")
    app.use_stand_in_browser()


if __name__ == "__main__":
    unittest.main()
