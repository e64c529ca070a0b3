"""End-to-end: every command that takes a path from the page, given a name
with a NUL byte in it and a named pipe. A NUL byte would cut the name short
and reach another file, so it is refused before anything is opened; a pipe
is never waited on, and no later copy waits behind it."""

import json
import os
import unittest

from harness import App

NUL_TEXT = "file name contained an unexpected NUL byte"

# One call with a limit of its own: ["ok", v], ["err", text] or ["late"].
CALL = (
    "const done = arguments[arguments.length - 1];"
    "const late = new Promise(r => setTimeout(() => r(['late']), arguments[2]));"
    "Promise.race([window.__PELLORIN__.invoke(arguments[0], arguments[1])"
    "  .then(v => ['ok', v === undefined ? null : v], e => ['err', String(e)]), late]).then(done);")


class PathTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = App()
        cls.s = cls.app.start()
        cls.dir = os.path.join(cls.app.home, "files")
        os.makedirs(cls.dir)

    @classmethod
    def tearDownClass(cls):
        cls.app.cleanup()

    def call(self, cmd, args, limit_ms=4000):
        return self.s.execute_async(CALL, cmd, args, limit_ms)

    def path(self, name):
        return os.path.join(self.dir, name)

    def commands(self, p):
        """(command, arguments) of every command that takes the path `p`."""
        return [
            ("export_to_file", {"file_path": p}),
            ("import_from_file", {"file_path": p}),
            ("copy_image_file_to_clipboard", {"file_path": p}),
            ("copy_file_to_clipboard", {"file_path": p}),
            ("get_image_base64", {"file_path": p}),
            ("show_item_in_folder", {"file_path": p}),
            ("paste_text_to_window", {"hwnd": 1, "text": "file://" + p}),
            ("send_text_to_window", {"hwnd": 1, "text": "  file://" + p}),
            ("plugin:fs|read_text_file", {"path": p}),
            ("plugin:fs|read_file", {"path": p}),
            ("plugin:fs|read_sheet_rows", {"path": p}),
            ("plugin:fs|write_text_file", {"path": p, "data": "x"}),
            ("plugin:fs|exists", {"path": p}),
            ("plugin:opener|open_path", {"path": p}),
            ("plugin:opener|reveal_item_in_dir", {"paths": [p]}),
            ("plugin:opener|open_url", {"url": "https://example.invalid/" + p}),
            ("plugin:shell|open", {"path": "https://example.invalid/" + p}),
            ("plugin:dialog|open", {"options": {"defaultPath": p}}),
            ("plugin:dialog|save", {"options": {"defaultPath": p}}),
        ]

    def test_a_name_with_a_nul_byte_is_refused_before_anything_is_opened(self):
        victim = self.path("victim.png")
        with open(victim, "wb") as f:
            f.write(b"keep")
        library = self.path("a.json")
        with open(library, "w") as f:
            json.dump({"phrases": [], "groups": [], "categories": [],
                       "exported_at": "2026-01-01T00:00:00Z", "version": "2.0"}, f)
        before = self.call("get_all_phrases", {})
        self.assertEqual(before[0], "ok")
        for p in (victim + "\u0000.bak.json", library + "\u0000x"):
            for cmd, args in self.commands(p):
                with self.subTest(cmd=cmd, path=p):
                    kind, *text = self.call(cmd, args)
                    self.assertEqual(kind, "err", text)
                    self.assertIn(NUL_TEXT, text[0])
        with open(victim, "rb") as f:
            self.assertEqual(f.read(), b"keep")
        self.assertEqual(self.call("get_all_phrases", {}), before)  # not replaced from a.json
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.json", "victim.png"])

    def test_a_named_pipe_is_never_waited_on(self):
        for name in ("pipe.png", "pipe.json", "pipe"):
            fifo = self.path(name)
            os.mkfifo(fifo)
            for cmd, args in self.commands(fifo):
                if cmd.startswith("plugin:dialog"):
                    continue  # a dialog would open and wait for the user
                with self.subTest(cmd=cmd, path=fifo):
                    self.assertNotEqual(self.call(cmd, args), ["late"])
            # Nothing holds the delivery turn: a copy goes through at once.
            self.assertEqual(self.call("copy_to_clipboard", {"text": "after " + name}), ["ok", None])
            os.unlink(fifo)
        kind, text = self.call("copy_image_file_to_clipboard", {"file_path": self.path("p.png")})
        self.assertEqual(kind, "err")
        os.mkfifo(self.path("p.png"))
        self.assertEqual(self.call("copy_image_file_to_clipboard", {"file_path": self.path("p.png")}),
                         ["err", "Failed to read image file: Invalid argument (os error 22)"])
        self.assertEqual(self.call("import_from_file", {"file_path": self.path("p.png")}),
                         ["err", "Invalid argument (os error 22)"])


if __name__ == "__main__":
    unittest.main()
