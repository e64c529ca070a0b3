"""The settings view of the real front end, end to end: the library exported to
a file named in the real GTK save dialog and imported back into the emptied
library (JSON, and a sheet the program wrote, opened again by the program), a
text the library cannot store failing alone, the program killed in an import
and started again, and pictures of the settings view in the light and the dark
theme under build/screens/."""

import json
import os
import signal
import sqlite3
import subprocess
import time
import unittest

from harness import App
from ui import HANG_LIMIT, answer_file_dialog, follow_progress, wait_until as wait, window_named, xdotool

BUILD = os.path.join(os.path.dirname(__file__), "..", "..", "build")
SCREENS = os.environ.get("PELLORIN_E2E_SCREENS") or os.path.join(BUILD, "screens")

# The shell has started when the phrase view has drawn the guide phrases.
LIST_DRAWN = "return document.querySelectorAll('[data-phrase-id]').length > 0"
TOAST = "const t = document.querySelector('.settings-tab .toast'); return t ? t.textContent.trim() : ''"


# Keeps the text of every toast the settings view shows in window.__shownToasts.
KEEP_TOASTS = """
window.__shownToasts = [];
if (!window.__toastKeeper) {
  window.__toastKeeper = new MutationObserver(() => {
    const t = document.querySelector('.settings-tab .toast');
    const text = t ? t.textContent.trim() : '';
    if (text && window.__shownToasts.at(-1) !== text) window.__shownToasts.push(text);
  });
  window.__toastKeeper.observe(document.body, { childList: true, subtree: true, characterData: true });
}
"""

# Where an import stands: the count on its button, its toast, whether it runs.
IMPORT_STATE = ("const count = document.querySelector('.import-count');"
                "const toast = document.querySelector('.settings-tab .toast');"
                "return [count ? count.textContent.trim() : '', toast ? toast.textContent.trim() : '',"
                " document.querySelector('.import-data').disabled];")
# The root window's toast, shown where no view shows its own.
ROOT_TOAST = ("return [...document.querySelectorAll('.toast')]"
              ".filter((t) => !t.closest('.settings-tab')).map((t) => t.textContent.trim()).join('|')")


class LibraryInWindow:
    """Steps of a test whose window shows the settings view: clicks, toasts,
    the library as the program stores it, and clearing it."""

    def click(self, selector):
        # The toasts that follow the click are kept as they show: on a loaded
        # machine a script's round trip can take longer than a toast stays.
        self.assertTrue(self.s.execute(
            KEEP_TOASTS + "const el = document.querySelector(arguments[0]); if (!el) return false; el.click(); return true;",
            selector), selector)

    def wait_toast(self, text, timeout=HANG_LIMIT):
        shown = "return (window.__shownToasts || []).some((t) => t.includes(arguments[0]))"
        self.assertTrue(wait(lambda: text in self.s.execute(TOAST) or self.s.execute(shown, text), timeout),
                        f"no toast {text!r}: {self.s.execute(TOAST)!r}")

    def library(self):
        """The library as names and texts: one line a phrase."""
        def ok(cmd):
            kind, value = self.s.invoke(cmd)
            self.assertEqual(kind, "ok", value)
            return value
        categories = {c["id"]: c for c in ok("get_all_categories")}
        groups = {g["id"]: g for g in ok("get_all_groups")}
        rows = []
        for p in ok("get_all_phrases"):
            g = groups.get(p["group_id"], {})
            c = categories.get(g.get("category_id"), {})
            rows.append((c.get("name") or "", g.get("name") or "", p["title"] or "", p["text"]))
        return sorted(rows)

    def clear_library(self):
        self.click(".clear-data")
        self.s.wait_for("return !!document.querySelector('.confirm-panel')")
        self.click(".confirm-panel button:last-of-type")
        self.wait_toast("Data cleared successfully")
        self.assertEqual(self.library(), [])


class SettingsTest(LibraryInWindow, unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.cleanup)
        self.s = self.app.start()
        self.assertTrue(self.s.wait_for(LIST_DRAWN), "the phrase list was not drawn")
        self.open_settings()

    def open_settings(self):
        self.s.execute("document.querySelector('.settings-toggle').click()")
        self.s.wait_for("return !!document.querySelector('.settings-tab .app-version')"
                        " && document.querySelector('.settings-tab .app-version').textContent.includes('0.8.0')")

    def import_file(self, path, phrases):
        """Imports the file through the window; waited for while its count
        moves on, and failed once the count goes wrong or stops moving."""
        self.click(".import-data")
        answer_file_dialog("Open File", path, self.app.env)
        done_text = f"Import completed! Successfully imported {phrases} phrases"
        counted = [0]

        def finished(state):
            count, toast, running = state
            if count:
                done, total = map(int, count.split("/"))
                self.assertEqual(total, phrases, state)
                self.assertTrue(counted[0] <= done <= total, (counted[0], state))
                counted[0] = done
            self.assertNotIn("failed", toast.lower(), state)
            return done_text in toast and not running

        follow_progress(lambda: self.s.execute(IMPORT_STATE), finished)

    def test_json_backup_through_the_save_dialog_comes_back_into_an_empty_library(self):
        before = self.library()
        self.assertGreater(len(before), 0)  # the guide phrases
        target = os.path.join(self.app.home, "pellorin-backup.json")
        self.click(".export-data")
        answer_file_dialog("Save File", target, self.app.env)
        self.wait_toast("Export successful!")
        with open(target, encoding="utf-8") as f:
            text = f.read()
        data = json.loads(text)
        self.assertEqual(list(data), ["phrases", "groups", "categories", "settings"])
        self.assertEqual(data["settings"]["theme"], "light")
        self.assertFalse(text.endswith("\n"))
        self.assertEqual(len(data["phrases"]), len(before))

        self.clear_library()
        self.import_file(target, len(before))
        self.assertEqual(self.library(), before)

    def test_a_backup_written_by_hand_comes_in_as_a_browser_reads_it(self):
        # Escapes, a key named twice, ids of other types, a byte-order mark and
        # keys the import does not read: taken apart by the program, every text
        # arrives as the page's own JSON reader would have read the whole file.
        target = os.path.join(self.app.home, "by-hand.json")
        with open(target, "w", encoding="utf-8") as f:
            f.write('\ufeff{"version": "2.0", "phrases": ['
                    '{"text": "caf\\u00e9 \\ud83d\\ude00", "group_id": 1, "title": "T", "extra": {"x": [1, 2]}},'
                    '{"text": "first", "text": "kept \\"quoted\\"\\n", "group_id": 1.0},'
                    '{"text": "日本語 עברית", "group_id": "2", "hotkey": ""},'
                    '{"text": "to the first group", "group_id": null}],'
                    ' "groups": [{"id": 1, "name": "G\\u00e9", "category_id": "c"}, {"id": "2", "name": "Two"}],'
                    ' "categories": [{"id": "c", "name": "Cat", "color": null}], "settings": {}}')
        self.clear_library()
        self.import_file(target, 4)
        self.assertEqual(self.library(), sorted([
            ("Cat", "Gé", "T", "café 😀"), ("Cat", "Gé", "", 'kept "quoted"\n'), ("", "Two", "", "日本語 עברית"),
            ("Cat", "Gé", "", "to the first group")]))

    def add_sorted_phrases(self):
        """Two categories that each hold a group "General", with phrases; then a
        new start, so the front end's lists hold them."""
        def ok(cmd, args):
            kind, value = self.s.invoke(cmd, args)
            self.assertEqual(kind, "ok", value)
            return value
        for category, texts in (("Sales", ["Hello, how can I help?", "谢谢您的耐心等待"]), ("Support", ["Line one\nLine two"])):
            c = ok("create_category", {"name": category, "color": ""})
            g = ok("create_group", {"name": "General", "color": "#10B981", "category_id": c["id"]})
            for i, text in enumerate(texts):
                ok("create_phrase", {"text": text, "title": f"T{i}" if i else None, "group_id": g["id"]})
        self.app.stop()
        self.s = self.app.start()
        self.assertTrue(self.s.wait_for(LIST_DRAWN), "the phrase list was not drawn")
        self.open_settings()

    def test_a_sheet_written_by_the_program_is_read_again_by_the_program(self):
        self.add_sorted_phrases()
        before = self.library()
        # Typed without extension: the first filter, the sheet, gives it.
        self.click(".export-data")
        answer_file_dialog("Save File", os.path.join(self.app.home, "pellorin-sheet"), self.app.env)
        self.wait_toast("Export successful!")
        target = os.path.join(self.app.home, "pellorin-sheet.xlsx")
        with open(target, "rb") as f:
            self.assertEqual(f.read(4), b"PK\x03\x04")

        self.clear_library()
        # Whole, the guide phrases in their groups without a category included.
        self.assertGreater(len([row for row in before if not row[0]]), 0)
        self.import_file(target, len(before))
        self.assertEqual(self.library(), before)

    def test_a_backup_and_a_sheet_of_10000_phrases_come_in_whole(self):
        """10,000 rows go in through the window as a batch: the library then
        equals the file, first from a JSON backup, then from the sheet the
        program exports of it."""
        categories = [dict(id=f"c{i}", name=f"Category {i}", color="") for i in range(4)]
        groups = [dict(id=f"g{i}", name=f"Group {i:02d}", color="#10B981", category_id=f"c{i % 4}") for i in range(20)]
        phrases = [dict(text=f"Reply number {i}: thanks for waiting, your order ships today",
                        title=f"Title {i}" if i % 3 else None, group_id=f"g{i % 20}") for i in range(10_000)]
        source = os.path.join(self.app.home, "large-backup.json")
        with open(source, "w", encoding="utf-8") as f:
            json.dump(dict(phrases=phrases, groups=groups, categories=categories), f, ensure_ascii=False)
        expected = sorted((f"Category {int(p['group_id'][1:]) % 4}", f"Group {int(p['group_id'][1:]):02d}",
                           p["title"] or "", p["text"]) for p in phrases)

        self.clear_library()
        started = time.monotonic()
        self.import_file(source, 10_000)
        print(f"\n10,000 phrases from a JSON backup through the window: {time.monotonic() - started:.1f} s")
        self.assertEqual(self.library(), expected)
        self.assertEqual(self.s.execute("return document.querySelector('.import-progress') === null"), True)

        sheet = os.path.join(self.app.home, "large-sheet.xlsx")
        self.click(".export-data")
        answer_file_dialog("Save File", sheet, self.app.env)
        self.wait_toast("Export successful!")
        self.clear_library()
        started = time.monotonic()
        self.import_file(sheet, 10_000)
        print(f"10,000 rows from a sheet through the window: {time.monotonic() - started:.1f} s")
        self.assertEqual(self.library(), expected)

    def test_an_import_left_and_rejoined_runs_on_and_the_same_file_again_doubles_nothing(self):
        """An import outlives the settings view: left for the list and rejoined
        at once, the view shows it running with its count and takes no second
        start (when it has not ended already: the machine's speed decides, not
        the outcome); the library then equals the file, and the list shows
        where its phrases went; the same file imported again creates nothing."""
        total = 20_000
        categories = [dict(id="c1", name="Orders", color=""), dict(id="c2", name="Returns", color="")]
        groups = [dict(id=f"g{i}", name=f"Group {i}", color="", category_id=f"c{1 + i % 2}") for i in range(4)]
        phrases = [dict(text=f"Reply {i}: thanks for waiting, your order ships today", title=None,
                        group_id=f"g{i % 4}") for i in range(total)]
        source = os.path.join(self.app.home, "left-backup.json")
        with open(source, "w", encoding="utf-8") as f:
            json.dump(dict(phrases=phrases, groups=groups, categories=categories), f)
        expected = sorted((("Orders", "Returns")[int(p["group_id"][1:]) % 2], f"Group {p['group_id'][1:]}", "",
                           p["text"]) for p in phrases)
        self.clear_library()
        self.s.execute("localStorage.setItem('selected_category', 'null')")

        self.click(".import-data")
        answer_file_dialog("Open File", source, self.app.env)
        # Left for the list and back at once, in one script of the page.
        self.s.execute("document.querySelector('.settings-toggle').click()")
        self.s.wait_for("return !document.querySelector('.settings-tab')")
        self.open_settings()
        # The state, the button's words and the click are each read or made in
        # one script, so that an import ending in between changes nothing.
        count, running, importing = self.s.execute(
            "const b = document.querySelector('.import-data'); const c = document.querySelector('.import-count');"
            "return [c ? c.textContent.trim() : '', b.disabled, b.textContent.includes('Importing...')]")
        if running:
            self.assertRegex(count, r"^\d+/20000$|^$")
            self.assertTrue(importing)
            # A click on its handler while it runs starts nothing: no dialog.
            self.s.execute("const b = document.querySelector('.import-data'); if (!b.disabled) return;"
                           "b.disabled = false; b.click(); b.disabled = !!document.querySelector('.import-count')"
                           " || b.disabled;")
        print(f"\nrejoined while the import {'ran' if running else 'had ended'} ({count})")
        follow_progress(lambda: self.s.execute(IMPORT_STATE), lambda state: not state[2] and (
            self.library_size() == total))
        self.assertEqual(xdotool("search", "--onlyvisible", "--name", "^Open File$", check=False,
                                 env=self.app.env).split(), [], "a second import opened its dialog")
        self.assertEqual(self.library(), expected)

        # The list turned from the empty default chip to the first category filled.
        self.click(".settings-toggle")
        self.s.wait_for("return document.querySelectorAll('[data-phrase-id]').length > 0"
                        " && !document.querySelector('.empty-state')")
        self.assertIn("Orders", self.s.execute("return document.querySelector('.category-count').textContent"))
        self.shoot(window_named("Pellorin", self.app.env), "import-landed-in-list.png")

        self.open_settings()
        self.click(".import-data")
        answer_file_dialog("Open File", source, self.app.env)
        again = "Import completed! Successfully imported 0 phrases"
        follow_progress(lambda: self.s.execute(IMPORT_STATE), lambda state: again in state[1] and not state[2])
        self.assertEqual(self.library(), expected)

    def library_size(self):
        kind, phrases = self.s.invoke("get_all_phrases")
        self.assertEqual(kind, "ok", phrases)
        return len(phrases)

    def test_a_backup_with_one_text_the_library_cannot_store_fails_that_phrase_alone(self):
        """A text with a lone surrogate (written as its escape) has no UTF-8
        form: it fails alone, through the real bridge and the real batch; the
        2,499 others are stored as they are."""
        phrases = [dict(text=f"Reply {i} 😀") for i in range(2500)]
        source = os.path.join(self.app.home, "one-bad-text.json")
        with open(source, "w", encoding="utf-8") as f:
            f.write(json.dumps(dict(phrases=phrases))[:-2] + ', {"text": "order \\ud83d"}]}')
        self.clear_library()
        self.click(".import-data")
        answer_file_dialog("Open File", source, self.app.env)
        done = "Import completed! Successfully imported 2500 phrases, failed 1"
        follow_progress(lambda: self.s.execute(IMPORT_STATE), lambda state: done in state[1] and not state[2])
        self.assertEqual(sorted(row[3] for row in self.library()), sorted(p["text"] for p in phrases))

    def marker_on_disk(self):
        """Whether the web view's storage on disk holds the mark of a running
        import (what a page started after a kill finds)."""
        for folder, _, names in os.walk(self.app.data_dir):
            for name in names:
                if not name.endswith((".localstorage", "localstorage.sqlite3")):
                    continue
                try:
                    db = sqlite3.connect(f"file:{os.path.join(folder, name)}?mode=ro", uri=True, timeout=5)
                    try:
                        if db.execute("SELECT 1 FROM ItemTable WHERE key = 'importInProgress'").fetchone():
                            return True
                    finally:
                        db.close()
                except sqlite3.Error:
                    continue
        return False

    def test_a_program_killed_in_an_import_tells_at_its_next_start_what_was_stored_and_what_to_do(self):
        """Killed (SIGKILL) while a JSON backup's phrases are stored: the next
        start says how many phrases it had stored and that the same backup
        imported again adds the rest without doubling, and the list shows
        those phrases in their category."""
        total = 50_000
        categories = [dict(id="c1", name="Orders", color=""), dict(id="c2", name="Returns", color="")]
        groups = [dict(id=f"g{i}", name=f"Group {i}", color="", category_id=f"c{1 + i % 2}") for i in range(4)]
        phrases = [dict(text=f"Reply {i}: thanks for waiting, your order ships today", group_id=f"g{i % 4}")
                   for i in range(total)]
        source = os.path.join(self.app.home, "kill-backup.json")
        with open(source, "w", encoding="utf-8") as f:
            json.dump(dict(phrases=phrases, groups=groups, categories=categories), f)
        self.clear_library()
        self.s.execute("localStorage.setItem('selected_category', 'null')")

        self.click(".import-data")
        answer_file_dialog("Open File", source, self.app.env)
        # Killed once a batch is stored and the page's mark of the import has
        # reached the disk, whenever that is.
        follow_progress(lambda: self.s.execute(IMPORT_STATE),
                        lambda state: state[0] and int(state[0].split("/")[0]) > 0 and self.marker_on_disk())
        for pid in self.app.pids():
            os.kill(pid, signal.SIGKILL)
        self.assertTrue(self.app.wait_gone(), "the program outlived its kill")
        self.app.session = None
        self.app.driver.stop()
        self.app.driver = None

        self.s = self.app.start()
        self.assertTrue(self.s.wait_for(LIST_DRAWN), "the phrase list was not drawn")
        stored = self.library_size()
        self.assertTrue(0 < stored < total, stored)
        told = (f"The import of \u2068kill-backup.json\u2069 did not finish: the {stored} phrases it had stored are"
                " kept, shown in the list. To add the rest, import the same backup again; nothing is doubled.")
        self.assertTrue(wait(lambda: told in self.s.execute(ROOT_TOAST)), self.s.execute(ROOT_TOAST))
        # The list turned from the empty default chip to the first category filled.
        self.assertIn("Orders", self.s.execute("return document.querySelector('.category-count').textContent"))
        self.assertEqual(self.s.execute("return !!document.querySelector('.empty-state')"), False)
        self.shoot(window_named("Pellorin", self.app.env), "import-cut-off-told.png")

    def test_pictures_in_the_light_and_the_dark_theme(self):
        # Signed in (the sync block shows) with a show/hide hotkey, from the next start on.
        account = {"id": "u-e2e", "email": "ann@example.com", "display_name": "Ann", "avatar_url": None,
                   "provider": "email"}
        self.s.execute("localStorage.setItem('user', arguments[0]);"
                       "localStorage.setItem('globalHotkey', 'Ctrl+Shift+F9')", json.dumps(account))
        self.app.stop()
        self.s = self.app.start()
        self.s.wait_for("return !!document.querySelector('.settings-toggle')")
        time.sleep(1.0)  # the store's start and the hotkey's registration
        self.open_settings()
        self.s.wait_for("return document.querySelector('#settings-hotkey').value === 'Ctrl+Shift+F9'")
        self.s.wait_for("return document.querySelector('.sync-badge')?.dataset.status === 'synced'")
        main = window_named("Pellorin", self.app.env)
        xdotool("windowactivate", "--sync", main, env=self.app.env)
        for theme in ("light", "dark"):
            self.s.execute("const s = document.querySelector('#settings-theme');"
                           "s.value = arguments[0]; s.dispatchEvent(new Event('change'));", theme)
            self.s.wait_for("return document.documentElement.classList.contains('dark') === arguments[0]", 10,
                            theme == "dark")
            time.sleep(3.5)  # the theme's toast-free switch; any earlier toast has gone
            for part, scroll in (("top", 0), ("middle", 520), ("bottom", 100000)):
                self.s.execute("document.querySelector('.settings-tab').scrollTop = arguments[0]", scroll)
                time.sleep(0.4)
                self.shoot(main, f"settings-{theme}-{part}.png")
            self.s.execute("document.querySelector('.settings-tab').scrollTop = 0")
            self.s.execute("document.querySelector('.ai-reply-help').dispatchEvent(new MouseEvent('mouseenter'))")
            self.s.wait_for("return !!document.querySelector('.ai-reply-tooltip')")
            time.sleep(0.3)
            self.shoot(main, f"settings-{theme}-help.png")
            self.s.execute("document.querySelector('.ai-reply-help').dispatchEvent(new MouseEvent('mouseleave'))")
        self.click(".clear-data")
        self.s.wait_for("return !!document.querySelector('.confirm-panel')")
        time.sleep(0.4)
        self.shoot(main, "settings-dark-clear-confirm.png")
        self.click(".confirm-panel button:first-of-type")
        self.assertEqual(self.s.execute("return localStorage.getItem('theme')"), "dark")

    def open_list(self, select):
        """Opens a drop-down's list with a real click: the list's window and how
        light it is (its mean grey, 0 black to 1 white)."""
        main = window_named("Pellorin", self.app.env)
        x, y = self.s.execute("const e = document.querySelector(arguments[0]); e.scrollIntoView({block: 'center'});"
                              "const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]",
                              select)
        geo = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", main,
                                                          env=self.app.env).split())
        xdotool("mousemove", "--sync", int(geo["X"]) + int(x), int(geo["Y"]) + int(y), env=self.app.env)
        xdotool("click", "1", env=self.app.env)
        [pid] = self.app.pids()
        popups = wait(lambda: [w for w in xdotool("search", "--onlyvisible", "--pid", pid, env=self.app.env)
                               .split() if w != main])
        self.assertTrue(popups, f"the list of {select} did not open")
        time.sleep(0.3)  # drawn, not only mapped
        shot = subprocess.run(["import", "-window", popups[0], "png:-"], capture_output=True, check=True, timeout=30,
                              env=self.app.env).stdout
        grey = subprocess.run(["convert", "png:-", "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"],
                              input=shot, capture_output=True, check=True, timeout=30).stdout
        xdotool("key", "Escape", env=self.app.env)
        self.assertTrue(wait(lambda: popups[0] not in xdotool("search", "--onlyvisible", "--pid", pid,
                                                              env=self.app.env).split()))
        return float(grey)

    def test_drop_down_lists_open_in_the_look_of_the_theme(self):
        for theme in ("dark", "light", "dark"):
            self.s.execute("const s = document.querySelector('#settings-theme');"
                           "s.value = arguments[0]; s.dispatchEvent(new Event('change'));", theme)
            self.s.wait_for("return document.documentElement.classList.contains('dark') === arguments[0]", 10,
                            theme == "dark")
            scheme = self.s.execute("return getComputedStyle(document.documentElement).colorScheme")
            self.assertEqual(scheme == "dark", theme == "dark", f"{theme} theme: the page's colour scheme is {scheme}")
            for select in ("#settings-theme", "#settings-language", "#settings-target-language"):
                with self.subTest(theme=theme, select=select):
                    grey = self.open_list(select)
                    print(f"{theme} theme: the list of {select} is {grey:.2f} light")
                    self.assertEqual(grey < 0.5, theme == "dark", f"the list is {grey:.2f} light")

    def shoot(self, xid, name):
        os.makedirs(SCREENS, exist_ok=True)
        geo = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", xid,
                                                          env=self.app.env).split())
        path = os.path.join(SCREENS, name)
        subprocess.run(["import", "-window", "root", "-crop",
                        f"{geo['WIDTH']}x{geo['HEIGHT']}+{geo['X']}+{geo['Y']}", "+repage", path],
                       check=True, timeout=HANG_LIMIT, env=self.app.env)
        self.assertTrue(os.path.getsize(path) > 0)


if __name__ == "__main__":
    unittest.main()
