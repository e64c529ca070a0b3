"""End-to-end: crafted spreadsheets imported through the real file dialog are
each refused (or found to hold no phrases) with the settings view's own text,
while the page keeps answering scripts. The sheet is read by the program's
reader process: the window's processes (the program and its web processes)
grow by no more than the rows they receive, the reader stays within its
bound, and its memory is gone when it ends. The files are made here, byte by
byte, so that their structures can say what they like. Each case prints how
long the answer took, the slowest script round trip meanwhile and the highest
PSS reached. The program's own sheet export of a large library comes back
whole."""

import io
import json
import os
import struct
import threading
import time
import unittest
import zipfile
import zlib

import crafted_workbooks
import test_settings
from harness import App
from test_settings import KEEP_TOASTS, LIST_DRAWN, TOAST, answer_file_dialog, wait, window_named
from ui import xdotool

MB = 1024 * 1024
TOO_LARGE = "The spreadsheet is too large to import"
NOT_READ = "The spreadsheet could not be read"
FAILED = "Import failed"
NO_ROWS = "No valid data rows found"
COMPLETED = "Import completed"
# Any of these ends an import that brought nothing in.
NOT_IMPORTED = (TOO_LARGE, NOT_READ, FAILED, NO_ROWS)
OVER_THE_FILE_CAP = TOO_LARGE + ": the file is over 32 MB."
PAST_THE_ROW_CAP = TOO_LARGE + ": it has more than 20,000 phrase rows."
PAST_THE_MEMORY_BOUND = TOO_LARGE + ": reading it needs more than 1 GB of memory."
ALLOWED_PSS_GROWTH_KIB = 300 * 1024
# What the window's processes may keep 30 s after the toast.
ALLOWED_PSS_KEPT_KIB = 150 * 1024
READER_BOUND_KIB = 1024 * 1024
SHEET = b"xl/worksheets/sheet1.xml"


def blanks(mb):
    """A deflate stream of `mb` MB of blanks: one flushed block of a MB
    repeated, then a last empty block (each block refers only to itself)."""
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    block = c.compress(b" " * MB) + c.flush(zlib.Z_SYNC_FLUSH)
    return block * mb + b"\x03\x00"


def deflate(data):
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def package(parts, padding=0):
    """A ZIP package. parts: dicts of name, data (as stored), method, unpacked,
    and `central` / `local`: the fields that one header states otherwise."""
    chunks, directory, offset = [], [], 0
    for p in parts:
        honest = dict(name=p["name"], method=p.get("method", 8), compressed=len(p["data"]), unpacked=p["unpacked"])
        central = {**honest, **p.get("central", {})}
        local = {**honest, **p.get("local", {})}
        chunks.append(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, local["method"], 0, 0, 0,
                                  local["compressed"], local["unpacked"], len(local["name"]), 0))
        chunks += [local["name"], p["data"]]
        directory.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, central["method"], 0, 0, 0,
                                     central["compressed"], central["unpacked"], len(central["name"]), 0, 0, 0,
                                     0, 0, offset))
        directory.append(central["name"])
        offset += 30 + len(local["name"]) + len(p["data"])
    listing = b"".join(directory)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(parts), len(parts), len(listing), offset, 0)
    return b"".join(chunks) + listing + end + b"\0" * padding


def crafted_cases():
    """(name, file bytes or a size for a sparse file, the toast it ends with:
    a text, or NOT_IMPORTED for any of those). The packages that lie about
    their sizes are read by the reader as SheetJS reads them, within its
    bound: what they end with depends on what SheetJS makes of them."""
    bomb = blanks(150)
    lying = blanks(2048)  # 2 GB of blanks in 2 MB
    strings = b"<si><t>x</t></si>" * 3_465_000  # 58.9 MB of shared strings
    return [
        ("an honest bomb", package([dict(name=SHEET, data=bomb, unpacked=150 * MB)]), NOT_IMPORTED),
        ("a lying unpacked size", package([dict(name=SHEET, data=lying, unpacked=1000)]), NOT_IMPORTED),
        ("a lying method", package([dict(name=SHEET, data=lying, unpacked=len(lying),
                                         central=dict(method=0))]), NOT_IMPORTED),
        ("a lying compressed size", package([dict(name=SHEET, data=lying, unpacked=1000,
                                                  central=dict(compressed=100))]), NOT_IMPORTED),
        ("padding after the end record", package([dict(name=SHEET, data=bomb, unpacked=150 * MB)],
                                                 padding=70 * 1024), NOT_IMPORTED),
        ("many parts", package([dict(name=f"xl/p{i}.xml".encode(), data=b"x", method=0, unpacked=1)
                                for i in range(65_000)]), NOT_IMPORTED),
        ("huge shared strings", package([dict(name=b"xl/sharedStrings.xml", data=deflate(strings),
                                              unpacked=len(strings))]), NOT_IMPORTED),
        # Refused before anything reads it, whatever the machine is doing.
        ("a file over 64 MB", 300 * MB, OVER_THE_FILE_CAP),
        # What SheetJS would build, spelled otherwise than an honest writer does.
        ("shared strings that only close", zipped(workbook_parts(
            ONE_ROW, strings="<t>x</t></si>" * 5_000_000)), NOT_IMPORTED),
        ("shared strings in sstItem", zipped(workbook_parts(
            ONE_ROW, strings="<sstItem><t>x</t></sstItem>" * 2_400_000)), NOT_IMPORTED),
        ("one sheet part named by 5,000 sheets", zipped(workbook_parts(
            rows_xml(5000), sheets="".join(f'<sheet name="S{i}" sheetId="{i}" r:id="rId1"/>' for i in range(1, 5001)))),
         NOT_IMPORTED),
        ("one row past the row cap", zipped(workbook_parts(rows_xml(MAX_SHEET_ROWS + 2, text=True))), PAST_THE_ROW_CAP),
        ("200,001 rows", zipped(workbook_parts(rows_xml(200_001, text=True))), PAST_THE_ROW_CAP),
        ("a 60 MB HTML table.xls", html_table(60 * MB), OVER_THE_FILE_CAP),
        ("a 60 MB Excel 2003 XML table.xls", xml_2003_table(60 * MB), OVER_THE_FILE_CAP),
    ]


# The caps of the program's sheet reader (src/sheet_reader/sheet_rows.h): data
# rows after the heading, and the file.
MAX_SHEET_ROWS = 20_000
MAX_SHARED_STRINGS = 2 * MAX_SHEET_ROWS
# The honest sheets below are as large as the page once took them.
HONEST_FILE_BYTES = 8 * MB
MAX_TEXT_SHEET_BYTES = 2 * MB
ONE_ROW = '<row r="1"><c r="A1" t="inlineStr"><is><t>C</t></is></c></row>'


def rows_xml(n, text=False):
    """n rows of a category, and of a text where `text` (the row cap counts
    only rows that hold one)."""
    text_cell = '<c r="D{r}" t="inlineStr"><is><t>T</t></is></c>' if text else ""
    return "".join(f'<row r="{r}"><c r="A{r}" t="inlineStr"><is><t>C</t></is></c>' + text_cell.format(r=r) + "</row>"
                   for r in range(1, n + 1))


def html_table(size):
    row = "<tr><td>Category</td><td>Group</td><td>Title</td><td>A text of some length</td></tr>"
    head = "<html><body><table>"
    return (head + row * ((size - len(head)) // len(row))).encode()


def xml_2003_table(size):
    cell = '<Cell><Data ss:Type="String">x</Data></Cell>'
    row = f"<Row>{cell * 4}</Row>"
    head = ('<?xml version="1.0"?><Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet" '
            'xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet"><Worksheet ss:Name="S"><Table>')
    return (head + row * ((size - len(head)) // len(row))).encode()


def xlsx_at_the_caps(phrases):
    """An honest .xlsx at every cap at once: MAX_SHARED_STRINGS strings,
    MAX_SHEET_ROWS rows of five cells; only the first `phrases` rows after the
    heading have a category and a text, the rest leave them empty."""
    strings = "".join(f"<si><t>Text number {i} for a customer</t></si>" for i in range(MAX_SHARED_STRINGS))

    def row(r, columns):
        return f'<row r="{r}">' + "".join(
            f'<c r="{c}{r}" t="s"><v>{(r * 5 + k) % MAX_SHARED_STRINGS}</v></c>' for k, c in enumerate(columns)) + "</row>"
    rows = [row(r, "ABCDE") for r in range(1, phrases + 2)]
    rows += [row(r, "BCEFG") for r in range(phrases + 2, MAX_SHEET_ROWS + 1)]
    return zipped(workbook_parts("".join(rows), strings=strings))


def xlsx_at_the_file_cap(phrases):
    """An honest .xlsx of long texts, stored unpacked, of HONEST_FILE_BYTES:
    MAX_SHEET_ROWS rows of four inline cells; only the first `phrases` rows
    after the heading are phrases, the others hold their text in the title
    cell and none in the text cell."""
    filler = "a reply of some length for a customer, " * (HONEST_FILE_BYTES // MAX_SHEET_ROWS // 40 - 5)

    def row(r, phrase):
        text = f"Text {r}: {filler}"
        cells = ["Category", "Group", f"Title {r}", text] if phrase else ["", "Group", text, ""]
        return f'<row r="{r}">' + "".join(f'<c r="{c}{r}" t="inlineStr"><is><t>{v}</t></is></c>'
                                          for c, v in zip("ABCD", cells) if v) + "</row>"
    rows = [row(r, True) for r in range(1, phrases + 2)]
    rows += [row(r, False) for r in range(phrases + 2, MAX_SHEET_ROWS + 1)]
    return zipped(workbook_parts("".join(rows)), zipfile.ZIP_STORED)


def xml_2003_at_the_cap(phrases):
    """An honest Excel 2003 XML table just under the text cap, of rows of
    four cells; only the first `phrases` rows after the heading are phrases,
    the others hold their text in the title cell."""
    def row(i, phrase):
        text = f"The text of reply {i}"
        cells = ["Category", "Group", f"Title {i}", text] if phrase else ["", "Group", text, ""]
        return "<Row>" + "".join(f'<Cell><Data ss:Type="String">{v}</Data></Cell>' if v else "<Cell/>"
                                 for v in cells) + "</Row>"
    head = ('<?xml version="1.0"?><Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet" '
            'xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet"><Worksheet ss:Name="S"><Table>')
    tail = "</Table></Worksheet></Workbook>"
    body = [row(i, True) for i in range(phrases + 1)]
    size = len(head) + len(tail) + sum(len(r) for r in body)
    for i in range(phrases + 1, MAX_SHEET_ROWS):
        r = row(i, False)
        if size + len(r) > MAX_TEXT_SHEET_BYTES:
            break
        body.append(r)
        size += len(r)
    return (head + "".join(body) + tail).encode()


def html_at_the_cap(phrases):
    """An honest HTML table just under the text cap, of rows of four cells;
    only the first `phrases` rows after the heading are phrases, the others
    hold their text in the title cell."""
    def row(i, phrase):
        text = f"The text of reply {i}, for a customer who asked about the order placed last week"
        if phrase:
            return f"<tr><td>Category</td><td>Group</td><td>Title {i}</td><td>{text}</td></tr>"
        return f"<tr><td></td><td>Group</td><td>{text}</td><td></td></tr>"
    head = "<html><body><table>" + row(0, True)
    body = [row(i, True) for i in range(1, phrases + 1)]
    size = len(head) + sum(len(r) for r in body)
    i = phrases
    while True:
        i += 1
        r = row(i, False)
        if size + len(r) + 8 > MAX_TEXT_SHEET_BYTES or len(body) + 2 > MAX_SHEET_ROWS:
            break
        body.append(r)
        size += len(r)
    return (head + "".join(body) + "</table>").encode()


class _Stream:
    """A file that cannot seek: zipfile then writes every part as a stream
    writer does (flag bit 3, sizes 0 in the local header, a data descriptor
    after the data)."""

    def __init__(self):
        self.out = io.BytesIO()

    def write(self, data):
        return self.out.write(data)

    def flush(self):
        pass


MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def workbook_parts(sheet_data, sheets='<sheet name="Phrases" sheetId="1" r:id="rId1"/>', strings=None):
    """The parts of an .xlsx whose sheet entries all name one sheet part holding
    `sheet_data`; `strings`: the text of a shared-string table."""
    main, rel = MAIN, REL
    types = ('<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument'
             '.spreadsheetml.sharedStrings+xml"/>' if strings is not None else "")
    parts = {
        "[Content_Types].xml": (
            '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
            '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
            f'{types}</Types>'),
        "_rels/.rels": (
            '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f'<Relationship Id="rId1" Type="{rel}/officeDocument" Target="xl/workbook.xml"/></Relationships>'),
        "xl/workbook.xml": (
            f'<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="{main}" xmlns:r="{rel}">'
            f'<sheets>{sheets}</sheets></workbook>'),
        "xl/_rels/workbook.xml.rels": (
            '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f'<Relationship Id="rId1" Type="{rel}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>'),
        "xl/worksheets/sheet1.xml": (
            f'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="{main}"><sheetData>{sheet_data}</sheetData></worksheet>'),
    }
    if strings is not None:
        parts["xl/sharedStrings.xml"] = f'<?xml version="1.0" encoding="UTF-8"?><sst xmlns="{main}">{strings}</sst>'
    return parts


def zipped(parts, method=zipfile.ZIP_DEFLATED):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as z:
        for name, text in parts.items():
            z.writestr(name, text)
    return out.getvalue()


def streamed_workbook(rows):
    """An .xlsx of one sheet of inline-string rows, written as a stream."""
    def cell(ref, text):
        text = text.replace("&", "&amp;").replace("<", "&lt;")
        return f'<c r="{ref}" t="inlineStr"><is><t>{text}</t></is></c>'
    sheet_rows = "".join(
        f'<row r="{r}">' + "".join(cell(f"{'ABCD'[c]}{r}", v) for c, v in enumerate(row)) + "</row>"
        for r, row in enumerate(rows, 1))
    parts = workbook_parts(sheet_rows)
    stream = _Stream()
    with zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text)
    return stream.out.getvalue()


def tree(pid):
    """The process and all its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo += children.get(p, [])
    return found


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def is_reader(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe").endswith("/pellorin-sheet-reader")
    except OSError:
        return False


def window_and_tree_kib(pid):
    """PSS of the window's processes (the program and its web processes, the
    reader left out) and of the whole tree, reader included."""
    pids = tree(pid)
    window = [p for p in pids if not is_reader(p)]
    return pss_kib(window), pss_kib(pids)


class HostileSheetsTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.cleanup)
        self.s = self.app.start()
        self.assertTrue(self.s.wait_for(LIST_DRAWN), "the phrase list was not drawn")
        self.s.execute("document.querySelector('.settings-toggle').click()")
        self.s.wait_for("return !!document.querySelector('.settings-tab .import-data')")
        [self.pid] = self.app.pids()

    def import_and_watch(self, path, settle=0, shot=None):
        """Imports the file; while the import runs, round trips of a script
        through WebDriver and the PSS of the process tree are taken. Answers
        (the last toast, seconds to it, the slowest round trip, the window's
        PSS growth at its peak, the whole tree's, and the window's growth
        `settle` seconds after the toast)."""
        # The last case's toast has gone, and the memory settled.
        self.assertTrue(wait(lambda: not self.s.execute(TOAST), 30), "a toast stayed on screen")
        time.sleep(1)
        before, tree_before = window_and_tree_kib(self.pid)
        peak, tree_peak, slowest, failures = [before], [tree_before], [0.0], []
        done = threading.Event()

        def sample():
            while not done.is_set():
                window, whole = window_and_tree_kib(self.pid)
                peak[0] = max(peak[0], window)
                tree_peak[0] = max(tree_peak[0], whole)
                time.sleep(0.1)

        sampler = threading.Thread(target=sample)
        sampler.start()
        try:
            # Every toast is kept as it shows: on a loaded machine a script's
            # round trip can take longer than a toast stays on screen.
            self.s.execute(KEEP_TOASTS)
            self.assertTrue(self.s.execute(
                "const b = document.querySelector('.import-data'); b.click(); return true"))
            answer_file_dialog("Open File", path, self.app.env)
            started = time.monotonic()
            while True:
                t = time.monotonic()
                try:
                    busy = self.s.execute("return document.querySelector('.import-data').disabled")
                    toast = self.s.execute("return window.__shownToasts.at(-1) || ''")
                except Exception as e:  # a page that does not answer within the driver's limit
                    failures.append(repr(e))
                    break
                slowest[0] = max(slowest[0], time.monotonic() - t)
                if not busy and toast and any(end in toast for end in NOT_IMPORTED + (COMPLETED,)):
                    break
                if time.monotonic() - started > 600:  # only a hang gets here
                    failures.append("no answer within 600 s")
                    break
                time.sleep(0.05)
            took = time.monotonic() - started
            if shot and not failures:
                test_settings.SettingsTest.shoot(self, window_named("Pellorin", self.app.env), shot)
        finally:
            done.set()
            sampler.join()
        time.sleep(1)
        window, whole = window_and_tree_kib(self.pid)
        peak[0], tree_peak[0] = max(peak[0], window), max(tree_peak[0], whole)
        self.assertEqual(failures, [])
        kept = None
        if settle:
            time.sleep(settle)
            kept = window_and_tree_kib(self.pid)[0] - before
            self.assertFalse([p for p in tree(self.pid) if is_reader(p)], "a reader outlived its import")
        return toast, took, slowest[0], peak[0] - before, tree_peak[0] - tree_before, kept

    def phrase_count(self):
        kind, phrases = self.s.invoke("get_all_phrases")
        self.assertEqual(kind, "ok")
        return len(phrases)

    def assert_not_imported(self, toast, expected):
        if expected is NOT_IMPORTED:
            self.assertTrue(any(end in toast for end in NOT_IMPORTED), toast)
        else:
            self.assertIn(expected, toast)

    def test_files_that_make_a_reader_build_gigabytes_are_refused_while_the_window_stays_small(self):
        """The crafted files of a kilobyte or a few MB that once took the web
        process up by gigabytes: refused (or found to hold no phrases), the
        window's processes within +300 MiB at their peak and back within 150
        MiB 30 s after the toast, the whole tree within the reader's bound
        plus that."""
        expected = {
            "a hyperlink over the whole sheet": PAST_THE_MEMORY_BOUND,
            "the same in a binary sheet part": PAST_THE_MEMORY_BOUND,
            "a text table in overlong UTF-8": PAST_THE_ROW_CAP,
        }
        for name, extension, make in crafted_workbooks.CRAFTED:
            with self.subTest(name):
                path = os.path.join(self.app.home, name.replace(" ", "-").replace(",", "") + extension)
                with open(path, "wb") as f:
                    f.write(make())
                phrases = self.phrase_count()
                shot = "sheet-refused-for-memory.png" if name == "a hyperlink over the whole sheet" else None
                toast, took, slowest, growth, tree_growth, kept = self.import_and_watch(path, settle=30, shot=shot)
                print(f"\n{name} ({os.path.getsize(path) / 1024:.1f} KB): {toast!r} after {took:.2f} s,"
                      f" slowest script round trip {slowest:.2f} s, window PSS +{growth / 1024:.0f} MiB"
                      f" (+{kept / 1024:.0f} MiB 30 s later), whole tree +{tree_growth / 1024:.0f} MiB")
                self.assert_not_imported(toast, expected.get(name, NOT_IMPORTED))
                self.assertLess(growth, ALLOWED_PSS_GROWTH_KIB)
                self.assertLess(kept, ALLOWED_PSS_KEPT_KIB)
                self.assertLess(tree_growth, READER_BOUND_KIB + ALLOWED_PSS_GROWTH_KIB)
                self.assertEqual(self.phrase_count(), phrases)
                os.remove(path)

    def test_crafted_sheets_are_refused_while_the_page_answers(self):
        for name, content, expected in crafted_cases():
            with self.subTest(name):
                path = os.path.join(self.app.home, name.replace(" ", "-") + ("" if name.endswith(".xls") else ".xlsx"))
                with open(path, "wb") as f:
                    if isinstance(content, int):
                        f.truncate(content)
                    else:
                        f.write(content)
                phrases = self.phrase_count()
                toast, took, slowest, growth, tree_growth, _ = self.import_and_watch(path)
                print(f"\n{name} ({os.path.getsize(path) / MB:.1f} MB): {toast!r} after {took:.2f} s,"
                      f" slowest script round trip {slowest:.2f} s, window PSS +{growth / 1024:.0f} MiB,"
                      f" whole tree +{tree_growth / 1024:.0f} MiB")
                self.assert_not_imported(toast, expected)
                self.assertEqual(self.phrase_count(), phrases)
                if name == "an honest bomb":
                    test_settings.SettingsTest.shoot(self, window_named("Pellorin", self.app.env), "hostile-sheet-refused.png")
                self.assertLess(growth, ALLOWED_PSS_GROWTH_KIB)
                self.assertEqual(self.s.invoke("get_all_phrases")[0], "ok")
                os.remove(path)

    def test_honest_sheets_at_the_caps_are_imported_whole(self):
        for name, content in [("an .xlsx at every cap", xlsx_at_the_caps(20)),
                              ("an .xlsx at the file cap", xlsx_at_the_file_cap(20)),
                              ("an HTML table at the text cap.xls", html_at_the_cap(20)),
                              ("an Excel 2003 XML table at the text cap.xls", xml_2003_at_the_cap(20))]:
            with self.subTest(name):
                path = os.path.join(self.app.home, name.replace(" ", "-") + ("" if name.endswith(".xls") else ".xlsx"))
                with open(path, "wb") as f:
                    f.write(content)
                before = len(self.s.invoke("get_all_phrases")[1])
                toast, took, slowest, growth, _, _ = self.import_and_watch(path)
                print(f"\n{name} ({len(content) / MB:.1f} MB): {toast!r} after {took:.2f} s,"
                      f" slowest script round trip {slowest:.2f} s, PSS +{growth / 1024:.0f} MiB")
                self.assertIn("Import completed! Successfully imported 20 phrases", toast)
                self.assertEqual(len(self.s.invoke("get_all_phrases")[1]), before + 20)
                self.assertLess(growth, ALLOWED_PSS_GROWTH_KIB)
                os.remove(path)

    def test_a_workbook_written_as_a_stream_is_imported(self):
        rows = [["Category", "Group", "Title", "Text"]] + [["Streamed", "Rows", f"T{i}", f"Streamed text {i}"]
                                                           for i in range(20)]
        content = streamed_workbook(rows)
        # Written as a stream writer writes it: flag bit 3 and a data descriptor.
        flags, = struct.unpack_from("<H", content, 6)
        self.assertTrue(flags & 0x8)
        self.assertIn(struct.pack("<I", 0x08074B50), content)
        path = os.path.join(self.app.home, "streamed.xlsx")
        with open(path, "wb") as f:
            f.write(content)
        toast, took, slowest, growth, _, _ = self.import_and_watch(path)
        print(f"\nstreamed workbook: {toast!r} after {took:.2f} s, slowest script round trip {slowest:.2f} s")
        self.assertIn("Import completed! Successfully imported 20 phrases", toast)
        test_settings.SettingsTest.shoot(self, window_named("Pellorin", self.app.env), "streamed-sheet-imported.png")
        kind, phrases = self.s.invoke("get_all_phrases")
        self.assertEqual(kind, "ok")
        texts = {p["text"] for p in phrases}
        self.assertTrue({f"Streamed text {i}" for i in range(20)} <= texts)


class SheetRoundTripTest(unittest.TestCase):
    """What the program exports as a sheet it imports back whole, and a sheet
    whose used range starts far down keeps every phrase."""

    setUp = HostileSheetsTest.setUp
    click = test_settings.SettingsTest.click
    wait_toast = test_settings.SettingsTest.wait_toast
    library = test_settings.SettingsTest.library
    clear_library = test_settings.SettingsTest.clear_library
    import_file = test_settings.SettingsTest.import_file

    def round_trip(self, name, phrases, groups, categories):
        expected = sorted((categories[g["category_id"]], g["name"], p["title"] or "", p["text"])
                          for p in phrases for g in [groups[p["group_id"]]])
        source = os.path.join(self.app.home, f"{name}.json")
        with open(source, "w", encoding="utf-8") as f:
            json.dump(dict(phrases=phrases, groups=list(groups.values()),
                           categories=[dict(id=k, name=v, color="") for k, v in categories.items()]), f,
                      ensure_ascii=False)
        self.clear_library()
        self.import_file(source, len(phrases))
        self.assertEqual(self.library(), expected)

        sheet = os.path.join(self.app.home, f"{name}.xlsx")
        self.click(".export-data")
        answer_file_dialog("Save File", sheet, self.app.env)
        # Within what the import takes: the plain success toast.
        self.wait_toast("Export successful!")
        self.assertEqual(self.s.execute(TOAST), "Export successful!")
        with zipfile.ZipFile(sheet) as z:
            self.assertTrue(all(i.compress_type == zipfile.ZIP_DEFLATED for i in z.infolist()))
        print(f"\n{name}: {len(phrases)} phrases, the sheet {os.path.getsize(sheet) / MB:.2f} MB")
        self.clear_library()
        self.import_file(sheet, len(phrases))
        self.assertEqual(self.library(), expected)

    def test_the_export_of_20000_short_phrases_comes_back_whole(self):
        categories = {f"c{i}": f"Category {i}" for i in range(4)}
        groups = {f"g{i}": dict(id=f"g{i}", name=f"Group {i:02d}", color="#10B981", category_id=f"c{i % 4}")
                  for i in range(20)}
        phrases = [dict(text=f"Reply {i}: your order ships today", title=f"Title {i}" if i % 3 else None,
                        group_id=f"g{i % 20}") for i in range(20_000)]
        self.round_trip("short-20000", phrases, groups, categories)

    def test_the_export_of_8000_phrases_of_300_chinese_characters_comes_back_whole(self):
        import random
        rng = random.Random(42)
        categories = {f"c{i}": f"分类 {i}" for i in range(4)}
        groups = {f"g{i}": dict(id=f"g{i}", name=f"分组 {i:02d}", color="#10B981", category_id=f"c{i % 4}")
                  for i in range(20)}
        phrases = [dict(text="".join(chr(rng.randint(0x4E00, 0x9FA5)) for _ in range(300)),
                        title=f"标题 {i}", group_id=f"g{i % 20}") for i in range(8_000)]
        self.round_trip("chinese-8000", phrases, groups, categories)

    def test_rows_below_a_heading_far_down_are_read_whole(self):
        for first, count in ((1001, 19_999), (18_001, 10_000)):
            with self.subTest(first=first):
                def row(r, cells):
                    return f'<row r="{r}">' + "".join(
                        f'<c r="{c}{r}" t="inlineStr"><is><t>{v}</t></is></c>' for c, v in zip("ABCD", cells)) + "</row>"
                rows = [row(first, ["Category", "Group", "Title", "Text"])]
                rows += [row(r, ["Far", "Down", "", f"Reply in row {r}"]) for r in range(first + 1, first + count + 1)]
                path = os.path.join(self.app.home, f"from-row-{first}.xlsx")
                with open(path, "wb") as f:
                    f.write(zipped(workbook_parts("".join(rows))))
                self.clear_library()
                self.import_file(path, count)
                self.assertEqual(self.library(), sorted(("Far", "Down", "", f"Reply in row {r}")
                                                        for r in range(first + 1, first + count + 1)))


def alive(pid):
    """Running, not only a zombie left for its new parent to reap."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


class ReaderEndsWithTheProgramTest(unittest.TestCase):
    """The program ended while its reader reads a sheet that takes it up by
    gigabytes: by its quit (the window's close, where no tray host keeps it)
    and by a kill -9; or by a kill -9 while the reader it started for the open
    dialog waits for the file (the window does not close while the dialog
    shows). No reader is alive a few seconds later; nor once the dialog is
    cancelled."""

    def start_in_settings(self):
        """The program started with its settings view shown: the app, its
        session and the program's pid."""
        app = App()
        self.addCleanup(app.cleanup)
        s = app.start()
        self.assertTrue(s.wait_for(LIST_DRAWN), "the phrase list was not drawn")
        s.execute("document.querySelector('.settings-toggle').click()")
        s.wait_for("return !!document.querySelector('.settings-tab .import-data')")
        [pid] = app.pids()
        return app, s, pid

    def readers_started(self, pid):
        """The readers under the program, once there is one."""
        self.assertTrue(wait(lambda: [p for p in tree(pid) if is_reader(p)], 120), "no reader was started")
        return [p for p in tree(pid) if is_reader(p)]

    def end_while_reading(self, end, pick=True):
        app, s, pid = self.start_in_settings()
        path = os.path.join(app.home, "hyperlink.xlsx")
        with open(path, "wb") as f:
            f.write(crafted_workbooks.hyperlink_over_the_sheet())
        s.execute("document.querySelector('.import-data').click()")
        if pick:
            answer_file_dialog("Open File", path, app.env)
        readers = self.readers_started(pid)
        end(app, s, pid)
        self.assertTrue(wait(lambda: not any(alive(p) for p in readers), 10),
                        f"a reader outlived the program: {readers}")
        self.assertTrue(app.wait_gone(), "the program is still running")

    def test_the_quit_ends_the_reader(self):
        def close(app, s, pid):
            s.execute("setTimeout(() => document.querySelector('.title-btn.close').click(), 50)")
        self.end_while_reading(close)

    def test_a_kill_ends_the_reader(self):
        self.end_while_reading(lambda app, s, pid: os.kill(pid, 9))

    def test_a_kill_ends_the_reader_started_for_the_open_dialog(self):
        self.end_while_reading(lambda app, s, pid: os.kill(pid, 9), pick=False)

    def test_the_dialog_cancelled_ends_the_reader_started_for_it(self):
        app, s, pid = self.start_in_settings()
        s.execute("document.querySelector('.import-data').click()")
        readers = self.readers_started(pid)
        dialog = window_named("Open File", app.env)
        xdotool("windowactivate", "--sync", dialog, check=False, env=app.env)
        xdotool("key", "--clearmodifiers", "Escape", env=app.env)
        self.assertTrue(wait(lambda: not any(alive(p) for p in readers), 30), f"the reader outlived the dialog: {readers}")
        self.assertTrue(alive(pid), "the program ended")


if __name__ == "__main__":
    unittest.main()
