"""Workbooks that LibreOffice and Gnumeric wrote (tests/sheet_reader/fixtures),
imported through the real window and its open dialog into the emptied library:
each comes in with the phrases that the program which read it best reads from
it (the CSV beside each fixture), as the import takes rows."""

import csv
import os
import shutil
import unittest

from harness import App
from ui import HANG_LIMIT, answer_file_dialog, follow_progress, wait_until as wait

FIXTURES = os.path.join(os.path.dirname(__file__), "..", "sheet_reader", "fixtures")

LIST_DRAWN = "return document.querySelectorAll('[data-phrase-id]').length > 0"
TOAST = "const t = document.querySelector('.settings-tab .toast'); return t ? t.textContent.trim() : ''"
IMPORT_STATE = ("const toast = document.querySelector('.settings-tab .toast');"
                "return [toast ? toast.textContent.trim() : '', document.querySelector('.import-data').disabled];")


def phrases_of(fixture):
    """The phrases the import makes of the expected rows: the heading skipped,
    rows with a category and a text, an empty group named after its category."""
    with open(os.path.join(FIXTURES, fixture + ".expected.csv"), encoding="utf-8", newline="") as f:
        rows = list(csv.reader(f))[1:]
    out = []
    for row in rows:
        row = (row + [""] * 4)[:4]
        category, group, title, text = (cell.strip() for cell in row)
        if category and text:
            out.append((category, group or category, title, text))
    return sorted(out)


class RealSheetsTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.cleanup)
        self.s = self.app.start()
        self.assertTrue(self.s.wait_for(LIST_DRAWN), "the phrase list was not drawn")
        self.s.execute("document.querySelector('.settings-toggle').click()")
        self.s.wait_for("return !!document.querySelector('.settings-tab .clear-data')")

    def click(self, selector):
        self.assertTrue(self.s.execute(
            "const el = document.querySelector(arguments[0]); if (!el) return false; el.click(); return true;",
            selector), selector)

    def library(self):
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
        self.assertTrue(wait(lambda: "Data cleared successfully" in self.s.execute(TOAST), HANG_LIMIT))
        self.assertEqual(self.library(), [])

    def import_file(self, path, phrases):
        self.click(".import-data")
        answer_file_dialog("Open File", path, self.app.env)
        done_text = f"Import completed! Successfully imported {phrases} phrases"

        def finished(state):
            toast, running = state
            self.assertNotIn("failed", toast.lower(), state)
            return done_text in toast and not running

        follow_progress(lambda: self.s.execute(IMPORT_STATE), finished)

    def test_sheets_of_libreoffice_and_gnumeric_come_in_as_those_programs_read_them(self):
        for fixture, count in (("lo_formula_texts.xls", 22), ("gnumeric_whole.xls", 160),
                               ("gnumeric_damaged.xls", 144), ("stale_dimension.xlsx", 50)):
            with self.subTest(fixture):
                want = phrases_of(fixture)
                self.assertEqual(len(want), count)
                self.clear_library()
                # Picked from the user's own folder, as a user picks a file.
                path = os.path.join(self.app.home, fixture)
                shutil.copy(os.path.join(FIXTURES, fixture), path)
                self.import_file(path, count)
                self.assertEqual(self.library(), want)


if __name__ == "__main__":
    unittest.main()
