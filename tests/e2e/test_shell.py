"""End-to-end tests of the shell and the framework: the embedded page, the
bridge, the permission check, the origin policy, storage, hiding and the
second start. Close requests, which depend on a tray host, are in test_tray."""

import http.server
import json
import os
import threading
import unittest

from harness import App
from ui import HANG_LIMIT, refused_navigations, wait_until


class ShellTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.s = self.app.start()

    def tearDown(self):
        self.app.cleanup()

    def test_page_loads_from_embedded_assets(self):
        self.assertEqual(self.s.url(), "pellorin://localhost/index.html")
        self.assertEqual(self.s.execute("return document.title"), "Pellorin")
        # The main bundle ran: the root window draws its title bar and the
        # phrase view its list of the guide phrases.
        self.s.wait_for("return !!document.querySelector('[data-drag-region] h1')")
        self.s.wait_for("return document.querySelectorAll('[data-phrase-id]').length > 0")
        self.assertEqual(self.s.execute("return document.querySelector('[data-drag-region] h1').textContent"),
                         "Pellorin")
        # The page loads one module script and one style sheet, each with its type.
        types = self.s.execute_async(
            "const done = arguments[0];"
            "const scripts = [...document.querySelectorAll('script[type=module]')].map(e => e.src);"
            "const sheets = [...document.querySelectorAll('link[rel=stylesheet]')].map(e => e.href);"
            "Promise.all([scripts[0], sheets[0]].map(u => fetch(u).then(r => r.headers.get('Content-Type'))))"
            ".then(t => done({scripts: scripts.length, sheets: sheets.length, types: t}), e => done(String(e)));")
        self.assertEqual(types["scripts"], 1, types)
        self.assertEqual(types["sheets"], 1, types)
        self.assertEqual(types["types"][0], "text/javascript; charset=utf-8")
        self.assertTrue(types["types"][1].startswith("text/css"), types)
        # The spreadsheet library is loaded on demand, not at start.
        self.assertFalse(self.s.execute(
            "return performance.getEntriesByType('resource').some(e => /xlsx/.test(e.name))"))

    def test_invoke_reaches_a_command_and_the_database(self):
        kind, value = self.s.invoke("get_all_phrases")
        self.assertEqual(kind, "ok", value)
        self.assertIsInstance(value, list)
        self.assertGreater(len(value), 0)  # the guide phrases of the first start
        self.assertTrue(os.path.exists(os.path.join(self.app.data_dir, "pellorin.db")))

    def test_every_command_module_is_part_of_the_program(self):
        # One command of each module: the library, sync, delivery, selection.
        for cmd in ("get_all_groups", "check_dirty_data", "get_social_apps", "selection_stop"):
            with self.subTest(cmd=cmd):
                kind, value = self.s.invoke(cmd)
                self.assertEqual(kind, "ok", value)

    def test_unknown_and_refused_commands(self):
        cases = [
            ("plugin:os|hostname", "Command plugin:os|hostname not allowed by ACL"),
            ("plugin:global-shortcut|register_all", "Command plugin:global-shortcut|register_all not allowed by ACL"),
            ("plugin:window|set_position", "Command plugin:window|set_position not allowed by ACL"),
            ("plugin:process|restart", "Command plugin:process|restart not allowed by ACL"),
            ("Get_All_Groups", "Command Get_All_Groups not found"),
        ]
        for cmd, text in cases:
            with self.subTest(cmd=cmd):
                self.assertEqual(self.s.invoke(cmd), ["err", text])

    def test_raw_messages_are_read_whole_by_the_web_view(self):
        # Messages posted as they stand (the bridge's own calls escape what
        # these hold), through the web view's handler, which reads each
        # message's bytes and length from the engine: a NUL stays in the text
        # and the reader refuses it there; the engine ends the text at a lone
        # surrogate, which the length tells.
        head = '{"cmd":"get_all_groups","args":{"x":"'
        cases = [
            (head + "a\u0000b\"}}", "einvalid call: control character (\\u0000-\\u001F) found while parsing a string"),
            (head + "a\ud800b\"}}", "einvalid call: unescaped lone surrogate"),
            (head + "a\udc00\"}}", "einvalid call: unescaped lone surrogate"),
            (head + "\u00e9\u4e2d\ud83d\ude00\"}}", "o["),
        ]
        for message, answer in cases:
            with self.subTest(message=message):
                # Built in the page from JSON: WebDriver would not carry a lone surrogate.
                text = self.s.execute_async(
                    "const done = arguments[arguments.length - 1];"
                    "window.webkit.messageHandlers.pellorin.postMessage(JSON.parse(arguments[0]))"
                    ".then(r => done(String(r)), e => done('rejected: ' + e));", json.dumps(message))
                self.assertTrue(text.startswith(answer), text)

    def test_events_reach_listeners_until_unlisten(self):
        # A second listener stays to the end: its event, sent after the one
        # past the unlisten, arrives behind it, so once it is in the other one
        # would have been seen.
        self.assertTrue(self.s.execute_async(
            "const done = arguments[0]; window.__seen = []; window.__fences = 0;"
            "Promise.all([window.__PELLORIN__.listen('probe-event', e => window.__seen.push(e)),"
            "             window.__PELLORIN__.listen('probe-fence', () => window.__fences++)])"
            ".then(([un]) => { window.__unlisten = un; done(true); }, e => done(String(e)));"))
        emit = lambda event, n: self.s.invoke("plugin:event|emit", {"event": event, "payload": {"n": n}})
        self.assertEqual(emit("probe-event", 1)[0], "ok")
        self.s.wait_for("return window.__seen.length >= 1")
        self.assertIsNone(self.s.execute_async(
            "const done = arguments[0]; window.__unlisten().then(() => done(null), e => done(String(e)));"))
        self.assertEqual(emit("probe-event", 2)[0], "ok")
        self.assertEqual(emit("probe-fence", 3)[0], "ok")
        self.s.wait_for("return window.__fences >= 1")
        got = self.s.execute("return window.__seen")
        self.assertEqual(len(got), 1, got)
        self.assertEqual(got[0]["event"], "probe-event")
        self.assertEqual(got[0]["payload"], {"n": 1})

    def test_navigation_to_another_origin_is_refused(self):
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), http.server.SimpleHTTPRequestHandler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            refused = refused_navigations(self.app)
            before = refused()
            try:
                self.s.navigate(f"http://127.0.0.1:{server.server_port}/")
            except Exception:
                pass  # the driver may report the refused load
            self.assertTrue(wait_until(lambda: refused() > before), "the navigation was not refused")
            self.assertTrue(self.s.url().startswith("pellorin://localhost/"))
            # A link opened from the page goes nowhere either.
            before = refused()
            self.s.execute(f"location.href = 'http://127.0.0.1:{server.server_port}/'")
            self.assertTrue(wait_until(lambda: refused() > before), "the navigation was not refused")
            self.assertTrue(self.s.url().startswith("pellorin://localhost/"))
            self.assertIsNone(self.s.execute("return window.open('https://127.0.0.1/')"))
            self.assertEqual(self.s.invoke("plugin:os|hostname")[0], "err")
        finally:
            server.shutdown()
            server.server_close()

    def test_the_main_frame_cannot_be_sent_to_about_blank(self):
        refused = refused_navigations(self.app)
        self.s.execute("window.__marker = 1")
        for script in ("location.href = 'about:blank'", "location.replace('about:blank')",
                       "location.assign('about:blank#x')"):
            with self.subTest(script=script):
                before = refused()
                self.s.execute(script)
                self.assertTrue(wait_until(lambda: refused() > before), "the navigation was not refused")
                # The page is the one that asked: same document, bridge and all.
                self.assertEqual(self.s.execute("return window.__marker"), 1)
                self.assertEqual(self.s.url(), "pellorin://localhost/index.html")
        self.assertEqual(self.s.invoke("plugin:window|is_visible"), ["ok", True])

    def test_same_origin_reload_keeps_the_bridge(self):
        self.s.execute("window.__marker = 1")
        self.s.refresh()
        self.s.wait_for("return document.readyState === 'complete' && !!window.__PELLORIN__")
        self.assertIsNone(self.s.execute("return window.__marker === undefined ? null : 1"))
        self.assertEqual(self.s.invoke("plugin:os|hostname")[0], "err")
        self.assertEqual(self.s.invoke("plugin:window|is_visible"), ["ok", True])

    def test_page_timer_runs_while_hidden_and_minimised(self):
        self.s.execute("window.__ticks = 0; setInterval(() => window.__ticks++, 2000)")
        cases = (("plugin:window|hide", "plugin:window|is_visible", False, "plugin:window|show"),
                 ("plugin:window|minimize", "plugin:window|is_minimized", True, "plugin:window|unminimize"))
        for hide, question, away, back in cases:
            with self.subTest(hide=hide):
                self.assertEqual(self.s.invoke(hide)[0], "ok")
                self.assertTrue(wait_until(lambda: self.s.invoke(question) == ["ok", away]))
                before = self.s.execute("return window.__ticks")
                # Two ticks in a row while the window stays away, however long
                # the loaded machine makes them.
                self.s.wait_for("return window.__ticks - arguments[0] >= 2", HANG_LIMIT, before)
                self.assertEqual(self.s.invoke(question), ["ok", away])
                self.assertEqual(self.s.invoke(back)[0], "ok")


class RestartTest(unittest.TestCase):
    def test_local_storage_survives_a_restart(self):
        app = App()
        try:
            s = app.start()
            s.execute("localStorage.setItem('probe', 'kept')")
            app.stop()
            self.assertEqual(app.pids(), [])  # the view's close ended the process
            s = app.start()
            self.assertEqual(s.execute("return localStorage.getItem('probe')"), "kept")
            mode = os.stat(app.data_dir).st_mode & 0o777
            self.assertEqual(mode, 0o700)
        finally:
            app.cleanup()


if __name__ == "__main__":
    unittest.main()
