"""Workbooks that LibreOffice and Gnumeric wrote (tests/sheet_reader/fixtures),
imported through the real window and its open dialog into the emptied library:
each comes in with the phrases that the program which read it best reads from
it (the CSV beside each fixture), as the import takes rows."""

import csv
import os
import shutil
import unittest
import zipfile

from harness import App
from test_settings import LIST_DRAWN, LibraryInWindow
from ui import answer_file_dialog, follow_progress

FIXTURES = os.path.join(os.path.dirname(__file__), "..", "sheet_reader", "fixtures")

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


class RealSheetsTest(LibraryInWindow, unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.cleanup)
        self.s = self.app.start()
        self.assertTrue(self.s.wait_for(LIST_DRAWN), "the phrase list was not drawn")
        self.s.execute("document.querySelector('.settings-toggle').click()")
        self.s.wait_for("return !!document.querySelector('.settings-tab .clear-data')")

    def import_file(self, path, phrases, failed=0):
        self.click(".import-data")
        answer_file_dialog("Open File", path, self.app.env)
        done_text = f"Import completed! Successfully imported {phrases} phrases"
        if failed:
            done_text += f", failed {failed}"

        def finished(state):
            toast, running = state
            if not failed:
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

    def test_workbooks_under_a_password_are_named_as_such_and_change_nothing(self):
        # LibreOffice's .xls saved under a password, and its .xlsx encrypted
        # as Excel encrypts one: LibreOffice asks for the password of each.
        for fixture in ("protected.xls", "encrypted.xlsx"):
            with self.subTest(fixture):
                self.clear_library()
                path = os.path.join(self.app.home, fixture)
                shutil.copy(os.path.join(FIXTURES, fixture), path)
                self.click(".import-data")
                answer_file_dialog("Open File", path, self.app.env)
                # The last word of an import that ends in a failure.
                state = follow_progress(lambda: self.s.execute(IMPORT_STATE),
                                        lambda state: not state[1] and ("protected" in state[0] or "failed" in state[0]))
                self.assertIn("protected by a password or encrypted", state[0])
                self.assertIn("save it without its password", state[0])
                self.assertEqual(self.library(), [])

    def test_a_text_with_half_of_a_surrogate_pair_fails_its_row_alone(self):
        # The half pair reaches the page as the escape it is, not as bytes
        # that are no UTF-8, and only its row fails.
        texts = ["first", "lone _xD83D_ half", "third", "pair &#x1F600;"]
        rows = [("Category", "Group", "Title", "Text")] + [("C", "G", "", t) for t in texts]
        path = os.path.join(self.app.home, "half-pair.xlsx")
        write_sheet(path, rows)
        self.clear_library()
        self.import_file(path, 3, failed=1)
        self.assertEqual(self.library(), sorted([("C", "G", "", "first"), ("C", "G", "", "third"),
                                                 ("C", "G", "", "pair \U0001F600")]))


def write_sheet(path, rows):
    """An .xlsx of one sheet of inline texts, as the XML holds them."""
    ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    pkg = "http://schemas.openxmlformats.org/package/2006/relationships"
    cells = "".join(
        f'<row r="{r}">' + "".join(f'<c r="{"ABCD"[c]}{r}" t="inlineStr"><is><t>{v}</t></is></c>'
                                   for c, v in enumerate(row) if v) + "</row>"
        for r, row in enumerate(rows, 1))
    parts = {
        "[Content_Types].xml": '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/'
        'content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
        'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/'
        'workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-'
        'officedocument.spreadsheetml.worksheet+xml"/></Types>',
        "_rels/.rels": f'<?xml version="1.0"?><Relationships xmlns="{pkg}"><Relationship Id="rId1" '
        f'Type="{rel}/officeDocument" Target="xl/workbook.xml"/></Relationships>',
        "xl/workbook.xml": f'<?xml version="1.0"?><workbook xmlns="{ns}" xmlns:r="{rel}"><sheets><sheet '
        'name="Phrases" sheetId="1" r:id="rId1"/></sheets></workbook>',
        "xl/_rels/workbook.xml.rels": f'<?xml version="1.0"?><Relationships xmlns="{pkg}"><Relationship '
        f'Id="rId1" Type="{rel}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>',
        "xl/worksheets/sheet1.xml": f'<?xml version="1.0"?><worksheet xmlns="{ns}"><sheetData>{cells}'
        "</sheetData></worksheet>",
    }
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text)


if __name__ == "__main__":
    unittest.main()
