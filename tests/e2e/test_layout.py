"""The window at its smallest size, 350 x 600 (the docked height of most chats),
end to end: in each of the five interface languages the list, every menu and
every dialog (the AI reply dialog, the editor's AI result row and its hotkey
refusal included) keep their controls in view, menu items and toolbar pills on one line, long
names and texts inside the window, and nothing is covered by the GIF button. Pictures of each, in the light and the dark theme, are written to
PELLORIN_E2E_SCREENS (build/screens/ by default) as layout-<scene>-<language>-
<theme>.png."""

import json
import os
import subprocess
import time
import unittest

from harness import App
from ui import FakeCloud, Page, main_window, xdotool

BUILD = os.path.join(os.path.dirname(__file__), "..", "..", "build")
SCREENS = os.environ.get("PELLORIN_E2E_SCREENS") or os.path.join(BUILD, "screens")

LANGUAGES = ("en", "zh-CN", "zh-TW", "ja", "ko")
WIDTH, HEIGHT = 350, 600
LONG_CATEGORY = "Customer care and after-sales follow-up for the spring campaign " * 2
ACCOUNT = "layout@example.com"
CUSTOMER_MESSAGE = "Hello, I ordered two jackets last week and only one arrived. Can you check where the other one is?"
LONG_PHRASE = "\n".join(f"Line {n}: thank you for waiting, your order is on its way." for n in range(60))

# Layout checks run in the page. Each returns a list of faults, empty when the
# scene is sound.
CHECKS = r"""
const [kind, css, extra] = arguments;
const view = { w: window.innerWidth, h: window.innerHeight };
const all = [...document.querySelectorAll(css)].filter((e) => e.getClientRects().length > 0);
const name = (e) => css + ' "' + (e.innerText || e.placeholder || '').trim().slice(0, 30) + '"';
const faults = [];
if (kind === 'present' && all.length === 0) faults.push(css + ' is not shown');
for (const e of all) {
  const r = e.getBoundingClientRect();
  if (kind === 'in-view') {
    // Inside the window, and not scrolled out of a scrolling ancestor (up to
    // the first fixed one: what lies above that does not clip it).
    let box = { left: 0, top: 0, right: view.w, bottom: view.h };
    const fixed = getComputedStyle(e).position === 'fixed';
    for (let p = fixed ? null : e.parentElement; p; p = p.parentElement) {
      const s = getComputedStyle(p);
      if (/(auto|scroll|hidden)/.test(s.overflowY + s.overflowX)) {
        const q = p.getBoundingClientRect();
        box = { left: Math.max(box.left, q.left), top: Math.max(box.top, q.top),
                right: Math.min(box.right, q.right), bottom: Math.min(box.bottom, q.bottom) };
      }
      if (s.position === 'fixed') break;
    }
    if (r.left < box.left - 1 || r.top < box.top - 1 || r.right > box.right + 1 || r.bottom > box.bottom + 1)
      faults.push(name(e) + ' out of view ' + JSON.stringify([r.left, r.top, r.right, r.bottom]));
  } else if (kind === 'one-line') {
    // Every text node of the element on one line.
    const tops = new Set();
    const walker = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (!n.textContent.trim()) continue;
      const range = document.createRange();
      range.selectNodeContents(n);
      for (const line of range.getClientRects()) if (line.width > 0) tops.add(Math.round(line.top / 4));
    }
    if (tops.size > 1) faults.push(name(e) + ' wraps onto ' + tops.size + ' lines');
  } else if (kind === 'placeholder-fits') {
    // The placeholder, in the field's font, within the field's content box.
    const s = getComputedStyle(e);
    const ctx = document.createElement('canvas').getContext('2d');
    ctx.font = [s.fontStyle, s.fontWeight, s.fontSize, s.fontFamily].join(' ');
    const room = e.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
    const spacing = parseFloat(s.letterSpacing) || 0;
    const need = ctx.measureText(e.placeholder).width + spacing * [...e.placeholder].length;
    if (need > room + 1) faults.push(name(e) + ' placeholder cut: needs ' + Math.ceil(need) + ' px of ' + room);
  } else if (kind === 'apart') {
    // Side by side on one row, with some room between: buttons that touch
    // read as one.
    for (const o of document.querySelectorAll(extra)) {
      const q = o.getBoundingClientRect();
      const sameRow = r.top < q.bottom && q.top < r.bottom;
      const room = Math.max(q.left - r.right, r.left - q.right);
      if (o !== e && sameRow && room < 4) faults.push(name(e) + ' has ' + room + ' px to ' + extra);
    }
  } else if (kind === 'clear-of') {
    for (const o of document.querySelectorAll(extra)) {
      const q = o.getBoundingClientRect();
      if (r.left < q.right && q.left < r.right && r.top < q.bottom && q.top < r.bottom)
        faults.push(name(e) + ' is covered by ' + extra);
    }
  }
}
return faults;
"""


class SmallWindowLayoutTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        # A fake cloud that knows one account, so the password reset reaches its
        # second step (the code field and the resend countdown).
        cls.cloud = FakeCloud()
        cls.cloud.post("/api/auth/send-verification", {"email": ACCOUNT, "type": "register"})
        cls.cloud.post("/api/auth/register", {"email": ACCOUNT, "password": "layout-1",
                                              "display_name": "Layout", "verification_code":
                                              cls.cloud.verification_code(ACCOUNT)})
        cls.app = App(settings=cls.cloud.settings())
        cls.s = cls.app.start()
        cls.page = Page(cls.s)
        cls.s.wait_for("return document.querySelectorAll('[data-phrase-id]').length > 0", timeout=30)
        cls.window = main_window()
        xdotool("windowsize", cls.window, WIDTH, HEIGHT)
        xdotool("mousemove", 1900, 1060)  # no tooltip over the pictures
        cls.s.wait_for(f"return window.innerWidth === {WIDTH} && window.innerHeight === {HEIGHT}", timeout=10)
        # A long category name from a sync and a long phrase in the first group.
        cls.s.execute_async(
            "const done = arguments[arguments.length - 1];"
            "const store = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('app');"
            "const group = store.groups.find((g) => !g.category_id);"
            "store.addCategory({ name: arguments[0], color: '#10b981' })"
            ".then(() => store.addPhrase({ text: arguments[1], title: 'Shipping', group_id: group.id,"
            " hotkey: 'Ctrl+Alt+1' }))"
            ".then(() => done(true), (e) => done(String(e)));",
            LONG_CATEGORY.strip(), LONG_PHRASE)
        cls.s.wait_for("return document.querySelectorAll('[data-phrase-id]').length > 0")

    @classmethod
    def tearDownClass(cls):
        cls.app.cleanup()
        cls.cloud.stop()

    def js(self, script, *args):
        return self.s.execute(script, *args)

    def check(self, scene, *rules):
        # Every field's placeholder shown in a scene fits its field.
        rules += (("placeholder-fits", "input[placeholder]"),)
        faults = []
        for rule in rules:
            if rule[0] == "present":
                # Dialogs are fetched when first opened: give one a moment to come.
                self.s.wait_for(f"return !!document.querySelector({json.dumps(rule[1])})", timeout=5)
            faults += self.js(CHECKS, *rule) if len(rule) == 3 else self.js(CHECKS, *rule, None)
        return [f"{scene}: {f}" for f in faults]

    def shoot(self, scene, code):
        """The window in the light and the dark theme, cut from the screen."""
        os.makedirs(SCREENS, exist_ok=True)
        values = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", self.window).split())
        crop = f"{values['WIDTH']}x{values['HEIGHT']}+{values['X']}+{values['Y']}"
        dark_before = self.js("return document.documentElement.classList.contains('dark')")
        time.sleep(0.3)  # let transitions end
        for dark in (False, True):
            self.js("document.documentElement.classList.toggle('dark', arguments[0])", dark)
            time.sleep(0.15)
            path = os.path.join(SCREENS, f"layout-{scene}-{code}-{'dark' if dark else 'light'}.png")
            subprocess.run(["import", "-window", "root", "-crop", crop, "+repage", path], check=True, timeout=30)
        self.js("document.documentElement.classList.toggle('dark', arguments[0])", dark_before)

    def set_language(self, code):
        self.js("const app = document.querySelector('#app').__vue_app__;"
                "app.config.globalProperties.$i18n.locale = arguments[0];"
                "app.config.globalProperties.$pinia._s.get('app').setLocale(arguments[0]);", code)
        time.sleep(0.2)

    def click(self, css):
        self.page.click(css)

    def context_menu(self, css):
        self.js("const e = document.querySelector(arguments[0]); const r = e.getBoundingClientRect();"
                "e.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true,"
                " clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 }));", css)

    def close_all(self):
        """Back to the plain list: every dialog closed, menus and bar shut."""
        for _ in range(2):
            for css in (".reset-close", ".email-close", ".login-close", ".close-button", ".confirm-cancel",
                        ".giphy-close", ".ai-reply-close"):
                self.js("for (const e of document.querySelectorAll(arguments[0])) e.click()", css)
            time.sleep(0.1)
        self.js("document.querySelector('.menu-overlay')?.click(); document.body.click()")
        time.sleep(0.2)

    def test_every_view_at_the_smallest_size_in_each_language(self):
        faults = []
        for code in LANGUAGES:
            self.set_language(code)
            faults += self.scenes(code)
        print(f"layout faults at {WIDTH} x {HEIGHT}: {len(faults)}")
        self.assertEqual(faults, [])

    def scenes(self, code):
        faults = []
        # The list, scrolled to its end: the GIF button leaves the last card free.
        self.js("const l = document.querySelector('.section-list'); l.scrollTop = l.scrollHeight")
        time.sleep(0.3)
        faults += self.check("list", ("one-line", ".toggle-all"), ("one-line", ".sort-toggle"),
                             ("in-view", ".toggle-all"), ("in-view", ".sort-toggle"),
                             ("clear-of", ".phrase-item:last-child", ".giphy-button"),
                             ("in-view", ".category-header"))
        self.shoot("list", code)
        self.js("document.querySelector('.section-list').scrollTop = 0")

        # The category bar with the long name, and its menu.
        self.click(".category-header")
        faults += self.check("categories", ("in-view", ".category-chip"), ("in-view", ".add-category-chip"))
        # The long name is cut with an ellipsis and shown whole on hover.
        chip = self.js("const c = document.querySelector('.category-chip[data-category-id]');"
                       "return [c.title, c.scrollWidth > c.clientWidth, getComputedStyle(c).textOverflow]")
        if chip != [LONG_CATEGORY.strip(), True, "ellipsis"]:
            faults.append(f"categories: the long chip is not cut with its name on hover: {chip}")
        self.shoot("categories", code)
        self.context_menu(".category-chip[data-category-id]")
        faults += self.check("category-menu", ("present", ".category-menu"), ("one-line", ".category-menu .menu-item"),
                             ("in-view", ".category-menu"))
        self.shoot("category-menu", code)
        category_item_padding = self.js(
            "const s = getComputedStyle(document.querySelector('.category-menu .menu-item'));"
            "return [s.paddingTop, s.paddingBottom, s.paddingLeft]")
        self.js("document.querySelector('.category-menu .rename-category').click()")
        faults += self.check("category-dialog", ("present", ".category-modal"), ("in-view", ".category-modal button"))
        self.shoot("category-dialog", code)
        self.close_all()
        self.js("document.querySelector('.category-chip.default-chip')?.click()")
        if self.js("return !!document.querySelector('.category-chips')"):
            self.click(".category-header")

        # The group and phrase menus and what they open.
        self.context_menu(".group-header")
        faults += self.check("group-menu", ("present", ".group-menu"), ("one-line", ".group-menu .menu-item"),
                             ("in-view", ".group-menu"))
        # The menus lie over their full-window layer, which lies over everything else.
        stacking = self.js("return [getComputedStyle(document.querySelector('.group-menu')).zIndex,"
                           " getComputedStyle(document.querySelector('.menu-overlay')).zIndex]")
        if stacking != ["1000", "999"]:
            faults.append(f"group-menu: menu and layer stacked at {stacking}")
        self.shoot("group-menu", code)
        self.js("document.querySelector('.group-menu .rename-group').click()")
        faults += self.check("group-dialog", ("present", ".group-modal"), ("in-view", ".group-modal button"))
        self.shoot("group-dialog", code)
        self.close_all()
        self.context_menu("[data-phrase-id]")
        faults += self.check("phrase-menu", ("present", ".phrase-menu"), ("one-line", ".phrase-menu .menu-item"),
                             ("in-view", ".phrase-menu"))
        self.shoot("phrase-menu", code)
        # Every menu's items are padded alike.
        padding = self.js("const s = getComputedStyle(document.querySelector('.phrase-menu .menu-item'));"
                          "return [s.paddingTop, s.paddingBottom, s.paddingLeft]")
        if padding != category_item_padding:
            faults.append(f"category-menu: items padded {category_item_padding}, other menus {padding}")
        self.js("document.querySelector('.phrase-menu .move-phrase').click()")
        self.page.type(".group-select-panel input", "A group name longer than thirty characters")
        self.js("document.activeElement.blur()")
        time.sleep(0.3)  # the list closes 150 ms after the field loses focus
        faults += self.check("move-dialog", ("present", ".group-select-panel"), ("in-view", ".group-select-panel button"),
                             ("present", ".group-name-too-long"))
        self.shoot("move-dialog", code)
        self.close_all()
        self.context_menu("[data-phrase-id]")
        self.js("document.querySelector('.phrase-menu .delete-phrase').click()")
        faults += self.check("delete-confirm", ("in-view", ".confirm-panel button"))
        self.shoot("delete-confirm", code)
        self.close_all()

        # The hover preview of the long phrase stays inside the window.
        self.js("const c = [...document.querySelectorAll('[data-phrase-id]')].find((e) => e.innerText.includes('Line 0'));"
                "c.scrollIntoView(); c.querySelector('.text-line').dispatchEvent(new MouseEvent('mouseenter'));")
        self.s.wait_for("return !!document.querySelector('.text-preview')", timeout=5)
        faults += self.check("preview", ("in-view", ".text-preview"))
        self.shoot("preview", code)
        # The wheel over the card scrolls the long preview, not the list.
        moved = self.js(
            "const c = [...document.querySelectorAll('[data-phrase-id]')].find((e) => e.innerText.includes('Line 0'));"
            "const list = document.querySelector('.section-list'); const before = list.scrollTop;"
            "c.querySelector('.text-line').dispatchEvent(new WheelEvent('wheel', { deltaY: 120, bubbles: true,"
            " cancelable: true }));"
            "return [document.querySelector('.text-preview').scrollTop > 0, list.scrollTop === before]")
        if moved != [True, True]:
            faults.append(f"preview: the wheel over the card did not scroll the preview alone: {moved}")
        self.js("const c = [...document.querySelectorAll('[data-phrase-id]')].find((e) => e.innerText.includes('Line 0'));"
                "c.querySelector('.text-line').dispatchEvent(new MouseEvent('mouseleave'));")
        self.js("document.querySelector('.section-list').scrollTop = 0")

        # The phrase editor: Save and the hotkey field in view; the AI error line too.
        self.click(".add-phrase")
        editor = (("in-view", ".phrase-modal .save-button"), ("in-view", ".phrase-modal .hotkey-input"),
                  ("in-view", ".phrase-modal .cancel-button"))
        faults += self.check("editor", *editor, ("placeholder-fits", ".phrase-modal input"))
        self.shoot("editor", code)
        # A combination another phrase holds: the refusal names it under the field.
        self.js("document.querySelector('#phrase-hotkey').dispatchEvent(new KeyboardEvent('keydown',"
                " { key: '1', ctrlKey: true, altKey: true, bubbles: true, cancelable: true }))")
        self.s.wait_for("return !!document.querySelector('.hotkey-error')", timeout=5)
        faults += self.check("editor-hotkey-taken", *editor, ("in-view", ".phrase-modal .hotkey-error"))
        self.shoot("editor-hotkey-taken", code)
        self.js("document.querySelector('.phrase-textarea').value = 'Hello';"
                "document.querySelector('.phrase-textarea').dispatchEvent(new Event('input'));"
                "document.querySelector('.ai-edit-floating-btn').dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))")
        self.s.wait_for("return !!document.querySelector('.ai-menu-item')", timeout=5)
        faults += self.check("editor-ai-menu", ("one-line", ".ai-menu-item"), ("in-view", ".ai-menu-container"))
        self.js("document.querySelector('.ai-menu-item').dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))")
        self.s.wait_for("return !!document.querySelector('.ai-error')", timeout=5)
        time.sleep(0.3)
        faults += self.check("editor-ai-error", ("in-view", ".ai-error"), *editor)
        self.shoot("editor-ai-error", code)
        self.close_all()

        # Sign-in: the method dialog, e-mail sign-in, registration, password reset.
        self.click(".login-button")
        faults += self.check("login", ("present", ".login-modal"), ("in-view", ".login-modal button"))
        self.shoot("login", code)
        self.click(".login-email")
        faults += self.check("email-login", ("in-view", ".email-auth-modal button"),
                             ("placeholder-fits", ".email-auth-modal input"))
        self.shoot("email-login", code)
        self.click(".email-auth-modal .mode-switch")
        faults += self.check("email-register", ("in-view", ".email-auth-modal button"),
                             ("placeholder-fits", ".email-auth-modal input"))
        self.shoot("email-register", code)
        self.click(".email-auth-modal .mode-switch")
        self.click(".email-auth-modal .forgot-password")
        faults += self.check("reset-password", ("in-view", ".reset-password-modal button"),
                             ("placeholder-fits", ".reset-password-modal input"))
        self.shoot("reset-password", code)
        self.page.type(".reset-email", ACCOUNT)
        self.click(".reset-send-code")
        self.page.find(".reset-code")
        faults += self.check("reset-password-code", ("in-view", ".reset-close"), ("in-view", ".reset-code"),
                             ("in-view", ".reset-resend"), ("placeholder-fits", ".reset-password-modal input"),
                             ("one-line", ".reset-resend"))
        self.shoot("reset-password-code", code)
        self.close_all()

        # The GIF picker.
        self.click(".giphy-button")
        self.page.find(".giphy-panel")
        faults += self.check("gif", ("in-view", ".giphy-panel button"))
        self.shoot("gif", code)
        self.close_all()

        # Signed in with a long name and address: the header keeps them inside,
        # and the sign-out question fits.
        self.s.execute_async(
            "const done = arguments[arguments.length - 1];"
            "const store = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('app');"
            "store.setUser({ id: 'u-layout', email: 'a.very.long.address.for.the.header@example.com',"
            " display_name: 'Somebody With A Rather Long Display Name', provider: 'email' })"
            ".then(() => done(true), (e) => done(String(e)));")
        self.click(".logout-button")
        faults += self.check("logout", ("in-view", ".user-header .user-name"), ("in-view", ".user-header .user-email"),
                             ("in-view", ".logout-button"), ("one-line", ".logout-button"),
                             ("in-view", ".confirm-panel button"))
        self.shoot("logout", code)
        self.js("document.querySelector('.confirm-panel .confirm-cancel').click()")

        # The AI reply dialog, opened by a captured selection as the native side
        # sends it, with the fake cloud's reply in place.
        self.js("window.__PELLORIN__.invoke('plugin:event|emit', { event: 'selection://mouse-selected_text',"
                " payload: { x: 10, y: 10, text: arguments[0] } })", CUSTOMER_MESSAGE)
        self.s.wait_for("const e = document.querySelector('.ai-reply-text');"
                        "return !!e && e.value !== '' && !e.disabled", timeout=10)
        faults += self.check("ai-reply", ("in-view", ".ai-reply-panel button"), ("one-line", ".ai-reply-panel .ai-btn"),
                             ("in-view", ".ai-reply-text"), ("one-line", ".ai-reply-panel h3"),
                             ("apart", ".ai-regenerate", ".ai-copy"), ("apart", ".ai-copy", ".ai-send"))
        self.shoot("ai-reply", code)
        self.close_all()

        # The phrase editor after a successful AI answer: Undo, Insert and Keep
        # beside the AI button, Save still in view.
        self.click(".add-phrase")
        self.js("document.querySelector('.phrase-textarea').value = 'Hello';"
                "document.querySelector('.phrase-textarea').dispatchEvent(new Event('input'));"
                "document.querySelector('.ai-edit-floating-btn').dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))")
        self.s.wait_for("return !!document.querySelector('.ai-menu-item')", timeout=5)
        self.js("document.querySelector('.ai-menu-item[data-action=\"polish\"]')"
                ".dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))")
        self.s.wait_for("return !!document.querySelector('.ai-confirm-row')", timeout=10)
        time.sleep(0.3)
        faults += self.check("editor-ai-result", ("in-view", ".ai-confirm-row button"),
                             ("one-line", ".ai-confirm-row button"), ("in-view", ".ai-edit-floating-btn"), *editor)
        self.shoot("editor-ai-result", code)
        self.close_all()
        self.s.execute_async(
            "const done = arguments[arguments.length - 1];"
            "const store = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('app');"
            "store.logout().then(() => done(true), (e) => done(String(e)));")
        self.s.wait_for("return document.querySelectorAll('[data-phrase-id]').length > 0")
        self.js("document.querySelector('.toast-close, .toast button')?.click()")
        return faults


if __name__ == "__main__":
    unittest.main()
