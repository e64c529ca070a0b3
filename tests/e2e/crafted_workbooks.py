"""Workbooks crafted byte by byte to make a sheet reader build far more than
the file holds: small files whose structures point at themselves or cover the
whole sheet. Each function answers the file's bytes."""

import struct

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
TYPES = "http://schemas.openxmlformats.org/package/2006/content-types"


def _zip(parts):
    import io
    import zipfile
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)
    return out.getvalue()


def _rels(*relationships):
    return (f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{PKG}">' + "".join(
        f'<Relationship Id="{i}" Type="{REL}/{t}" Target="{target}"/>' for i, t, target in relationships) +
        "</Relationships>")


def _xlsx(sheet, sheet_rels=None, extra=None):
    parts = {
        "[Content_Types].xml": (
            f'<?xml version="1.0" encoding="UTF-8"?><Types xmlns="{TYPES}">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
            '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
            '<Override PartName="/xl/comments1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml"/>'
            '</Types>'),
        "_rels/.rels": _rels(("rId1", "officeDocument", "xl/workbook.xml")),
        "xl/workbook.xml": (f'<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="{MAIN}" xmlns:r="{REL}">'
                            '<sheets><sheet name="Phrases" sheetId="1" r:id="rId1"/></sheets></workbook>'),
        "xl/_rels/workbook.xml.rels": _rels(("rId1", "worksheet", "worksheets/sheet1.xml")),
        "xl/worksheets/sheet1.xml": (f'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="{MAIN}" xmlns:r="{REL}">'
                                     f'{sheet}</worksheet>'),
    }
    if sheet_rels is not None:
        parts["xl/worksheets/_rels/sheet1.xml.rels"] = sheet_rels
    parts.update(extra or {})
    return _zip(parts)


HEADING_ROW = '<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>Category</t></is></c></row></sheetData>'


def hyperlink_over_the_sheet():
    """One hyperlink whose range is the whole sheet: 17 billion cells."""
    return _xlsx(HEADING_ROW + '<hyperlinks><hyperlink ref="A1:XFD1048576" location="Phrases!A1" display="x"/></hyperlinks>')


def comments_named_45000_times():
    """A comments part that the sheet's relationships name 45,000 times."""
    rels = _rels(*((f"rId{i}", "comments", "../comments1.xml") for i in range(1, 45_001)))
    comments = (f'<?xml version="1.0" encoding="UTF-8"?><comments xmlns="{MAIN}"><authors><author>a</author></authors>'
                '<commentList><comment ref="A1" authorId="0"><text><t>note</t></text></comment></commentList></comments>')
    return _xlsx(HEADING_ROW, rels, {"xl/comments1.xml": comments})


def _record(kind, payload=b""):
    """A record of a binary sheet part: type and size as 7-bit varints."""
    def varint(n):
        out = bytearray()
        while True:
            b = n & 0x7F
            n >>= 7
            out.append(b | (0x80 if n else 0))
            if not n:
                return bytes(out)
    return varint(kind) + varint(len(payload)) + payload


def _wide(text):
    return struct.pack("<I", len(text)) + text.encode("utf-16-le")


def binary_hyperlink_over_the_sheet():
    """The same hyperlink in a binary workbook (.xlsb parts): one BrtHLink record."""
    workbook = (_record(0x83) + _record(0x8F) +
                _record(0x9C, struct.pack("<II", 0, 1) + _wide("rId1") + _wide("Phrases")) +
                _record(0x90) + _record(0x84))
    sheet = (_record(0x81) + _record(0x94, struct.pack("<IIII", 0, 0, 0, 0)) + _record(0x91) +
             _record(0x00, struct.pack("<IIBBBB", 0, 0, 0, 0, 0, 0) + b"\0" * 8) +
             _record(0x92) +
             _record(0x1EE, struct.pack("<IIII", 0, 1048575, 0, 16383) + struct.pack("<I", 0xFFFFFFFF) +
                     _wide("Phrases!A1") + _wide("") + _wide("x")) +
             _record(0x82))
    parts = {
        "[Content_Types].xml": (
            f'<?xml version="1.0" encoding="UTF-8"?><Types xmlns="{TYPES}">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="bin" ContentType="application/vnd.ms-excel.sheet.binary.macroEnabled.main"/>'
            '<Override PartName="/xl/worksheets/sheet1.bin" ContentType="application/vnd.ms-excel.worksheet"/>'
            '</Types>'),
        "_rels/.rels": _rels(("rId1", "officeDocument", "xl/workbook.bin")),
        "xl/workbook.bin": workbook,
        "xl/_rels/workbook.bin.rels": _rels(("rId1", "worksheet", "worksheets/sheet1.bin")),
        "xl/worksheets/sheet1.bin": sheet,
    }
    return _zip(parts)


FREE, END, FAT_SECTOR = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD


def _compound(sectors, fat, first_directory, sector_size=512):
    """An OLE compound file: its header, then the sectors (bytes each); `fat`:
    the allocation table, written to sectors marked FAT_SECTOR in it."""
    shift = sector_size.bit_length() - 1
    fat_sectors = [i for i, e in enumerate(fat) if e == FAT_SECTOR]
    per_sector = sector_size // 4
    table = fat + [FREE] * (-len(fat) % per_sector)
    difat = fat_sectors + [FREE] * (109 - len(fat_sectors))
    header = (b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + b"\0" * 16 +
              struct.pack("<HHHHH", 0x3E, 3 if sector_size == 512 else 4, 0xFFFE, shift, 6) + b"\0" * 6 +
              struct.pack("<9I", 0, len(fat_sectors), first_directory, 0, 4096, END, 0, END, 0) +
              struct.pack("<109I", *difat))
    header = header[:512].ljust(sector_size, b"\0")
    body = bytearray()
    for i, data in enumerate(sectors):
        if i in fat_sectors:
            k = fat_sectors.index(i)
            data = struct.pack(f"<{per_sector}I", *table[k * per_sector:(k + 1) * per_sector])
        body += data.ljust(sector_size, b"\0")
    return header + bytes(body)


def _entry(name, kind, left=FREE, right=FREE, child=FREE, start=END, size=0):
    raw = name.encode("utf-16-le") + b"\0\0"
    return (raw.ljust(64, b"\0") + struct.pack("<HBB", len(raw), kind, 1) +
            struct.pack("<III", left, right, child) + b"\0" * 16 + b"\0" * 4 + b"\0" * 16 +
            struct.pack("<IQ", start, size))


def compound_with_a_sector_chain_loop():
    """1.5 KB: the directory's sector chain points back at itself."""
    directory = _entry("Root Entry", 5, child=1) + _entry("Workbook", 2, start=1, size=4096) + b"\0" * 256
    return _compound([b"", directory], [FAT_SECTOR, 1], 1)


def compound_with_a_directory_loop():
    """1.5 KB: two directory entries name each other as siblings."""
    directory = (_entry("Root Entry", 5, child=1) + _entry("Workbook", 2, left=2, right=2) +
                 _entry("Book", 2, left=1, right=1) + _entry("Other", 2, left=1, right=2))
    return _compound([b"", directory], [FAT_SECTOR, END], 1)


def _biff(kind, payload=b""):
    return struct.pack("<HH", kind, len(payload)) + payload


def _biff_book(sheet_records, global_records=b""):
    """An .xls of one sheet in a compound file of 4 KB sectors."""
    bof = lambda dt: _biff(0x0809, struct.pack("<HHHHII", 0x0600, dt, 0x0DBB, 0x07CC, 0, 0x06))
    bound = lambda at: _biff(0x0085, struct.pack("<IBB", at, 0, 0) + bytes([7, 0]) + b"Phrases")
    head_len = len(bof(5)) + len(global_records) + len(bound(0)) + 4
    stream = bof(5) + global_records + bound(head_len) + _biff(0x000A) + bof(0x10) + sheet_records + _biff(0x000A)
    size = 4096
    data_sectors = -(-len(stream) // size)
    per_fat = size // 4
    fat_count = 1
    while fat_count * per_fat < data_sectors + 1 + fat_count:
        fat_count += 1
    # Sectors: the directory, the stream, then the FAT sectors.
    fat = [END] + list(range(2, 1 + data_sectors)) + [END]
    fat += [FAT_SECTOR] * fat_count
    directory = (_entry("Root Entry", 5, child=1) + _entry("Workbook", 2, start=1, size=len(stream))).ljust(size, b"\0")
    sectors = [directory] + [stream[i * size:(i + 1) * size] for i in range(data_sectors)] + [b""] * fat_count
    return _compound(sectors, fat, 0, size)


def biff_with_550000_merged_cells():
    """About 8 MB: a sheet of 550,000 merged-cell records of one range each."""
    merge = _biff(0x00E5, struct.pack("<HHHHH", 1, 0, 0, 0, 1))
    return _biff_book(merge * 550_000)


def biff_with_1950000_strings():
    """About 8 MB: a shared-string table of 1.95 million one-letter strings."""
    count = 1_950_000
    per_record = 2000
    records = bytearray(_biff(0x00FC, struct.pack("<II", count, count) + b"\x01\x00\x00x" * per_record))
    for _ in range(count // per_record - 1):
        records += _biff(0x003C, b"\x01\x00\x00x" * per_record)
    return _biff_book(b"", bytes(records))


def overlong_utf8_table(rows=100_000):
    """An HTML table saved as .xls whose tags are spelled in overlong UTF-8
    (each letter as two bytes): every count of its tags finds none."""
    def overlong(text):
        out = bytearray()
        for ch in text.encode("ascii"):
            out += bytes([0xC0 | (ch >> 6), 0x80 | (ch & 0x3F)])
        return bytes(out)
    row = overlong("<tr><td>C</td><td>G</td><td>T</td><td>Text</td></tr>")
    return b"\xef\xbb\xbf<html><body><table>" + row * rows + b"</table></body></html>"


CRAFTED = [
    ("a hyperlink over the whole sheet", ".xlsx", hyperlink_over_the_sheet),
    ("the same in a binary sheet part", ".xlsx", binary_hyperlink_over_the_sheet),
    ("a comments part named by 45,000 relationships", ".xlsx", comments_named_45000_times),
    ("a compound file whose sector chain loops", ".xls", compound_with_a_sector_chain_loop),
    ("a compound file whose directory links loop", ".xls", compound_with_a_directory_loop),
    ("550,000 merged-cell records", ".xls", biff_with_550000_merged_cells),
    ("1.95 million strings", ".xls", biff_with_1950000_strings),
    ("a text table in overlong UTF-8", ".xls", overlong_utf8_table),
]
