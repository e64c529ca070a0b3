// The package check before SheetJS reads a sheet: crafted packages refused
// for their size or for headers that disagree, honest workbooks let through.
import { constants, deflateRawSync } from 'node:zlib'
import * as XLSX from '@e965/xlsx'
import { beforeAll, describe, expect, it } from 'vitest'
import {
  MAX_PARTS, MAX_SHARED_STRINGS, MAX_SHEET_CELLS, MAX_SHEET_ENTRIES, MAX_SHEET_ROWS, MAX_UNPACKED_BYTES, SheetMalformed,
  SheetTooLarge, checkPackage, packageCounts,
} from '../../settings/sheetPackage.js'
import { MAX_TEXT_SHEET_BYTES, MAX_TEXT_SPANS, firstSheetRows } from '../../settings/spreadsheet.js'
import { zipContents, zipPackage } from './zip_fixture.js'

const MB = 1024 * 1024
const SHEET = 'xl/worksheets/sheet1.xml'
// Generous: only a hang should reach it.
const HANG = { timeout: 60000 }

// A deflate stream of `mb` MB of blanks: one flushed block of a MB repeated,
// then a last empty block. Each block refers only to itself.
function blanks(mb) {
  const block = deflateRawSync(Buffer.alloc(MB, 0x20), { finishFlush: constants.Z_SYNC_FLUSH })
  const out = new Uint8Array(block.length * mb + 2)
  for (let i = 0; i < mb; i++) out.set(block, i * block.length)
  out.set([0x03, 0x00], block.length * mb)
  return out
}

function workbook(rows) {
  const wb = XLSX.utils.book_new()
  XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet(rows), 'S')
  return new Uint8Array(XLSX.write(wb, { type: 'array', bookType: 'xlsx', bookSST: true }))
}

const TYPES = { name: '[Content_Types].xml', content: '<Types/>' }

// Text as UTF-16 LE bytes after a byte-order mark.
function utf16(text) {
  const out = new Uint8Array(2 + 2 * text.length)
  out.set([0xff, 0xfe])
  for (let i = 0; i < text.length; i++) {
    out[2 + 2 * i] = text.charCodeAt(i) & 0xff
    out[3 + 2 * i] = text.charCodeAt(i) >> 8
  }
  return out
}

describe('crafted packages', HANG, () => {
  // 65 MB of blanks, deflated to some 70 KB.
  let bomb
  beforeAll(() => {
    bomb = blanks(MAX_UNPACKED_BYTES / MB + 1)
  })
  const part = (fields) => ({ name: SHEET, data: bomb, central: { unpacked: 1000 }, local: { unpacked: 1000 }, ...fields })
  const strings = (n, tag = 'si') => `<sst>${`<${tag}><t>a</t></${tag}>`.repeat(n)}</sst>`
  const sst = (content) => ({ name: 'xl/sharedStrings.xml', content })

  it.each([
    ['an honest bomb', () => [part({ central: { unpacked: MAX_UNPACKED_BYTES + MB }, local: { unpacked: MAX_UNPACKED_BYTES + MB } })], {}, SheetTooLarge],
    ['a bomb whose headers both say 1000 bytes', () => [part()], {}, SheetTooLarge],
    ['a bomb with 70 KB of zeros after its end record', () => [part()], { padding: 70 * 1024 }, SheetTooLarge],
    ['a local header that says 0 bytes unpacked', () => [part({ local: { unpacked: 0 } })], {}, SheetMalformed],
    ['a directory that says the part is stored', () => [part({ central: { method: 0, unpacked: bomb.length } })], {}, SheetMalformed],
    ['a directory that says 100 compressed bytes', () => [part({ central: { unpacked: 1000, compressed: 100 } })], {}, SheetMalformed],
    ['headers that both say 100 compressed bytes', () => [part({ central: { unpacked: 1000, compressed: 100 }, local: { unpacked: 1000, compressed: 100 } })], {}, SheetMalformed],
    ['a local header of another name', () => [{ name: SHEET, content: 'x', local: { name: 'xl/other.xml' } }], {}, SheetMalformed],
    ['65,000 parts', () => Array.from({ length: 65000 }, (_, i) => ({ name: `p${i}.xml`, content: 'x', method: 0 })), {}, SheetTooLarge],
    [`${MAX_PARTS + 1} parts`, () => Array.from({ length: MAX_PARTS + 1 }, (_, i) => ({ name: `p${i}.xml`, content: 'x', method: 0 })), {}, SheetTooLarge],
    ['too many shared strings', () => [{ name: 'xl/sharedStrings.xml', content: strings(MAX_SHARED_STRINGS + 1) }], {}, SheetTooLarge],
    ['too many prefixed shared strings, stored', () => [{ name: 'xl/sharedStrings.xml', method: 0, content: strings(MAX_SHARED_STRINGS + 1, 'x:si') }], {}, SheetTooLarge],
    ['a file over the cap', () => [{ name: SHEET, content: 'x' }], { padding: MAX_UNPACKED_BYTES }, SheetTooLarge],
    ['deflated parts that SheetJS would copy the file for each', () => [
      ...Array.from({ length: 450 }, (_, i) => ({ name: `p${i}.xml`, content: 'x' })),
      { name: 'big.bin', method: 0, content: new Uint8Array(5 * MB) }], {}, SheetTooLarge],
    ['no end record', () => [{ name: SHEET, content: 'x' }], { cut: 22 }, SheetMalformed],
    // What SheetJS builds, counted as it splits: every piece of the string
    // table between closing tags becomes a string, whatever opens it.
    ['shared strings that only close', () => [sst('<t>x</t></si>'.repeat(MAX_SHARED_STRINGS + 1))], {}, SheetTooLarge],
    ['shared strings in sstItem', () => [sst(strings(MAX_SHARED_STRINGS + 1, 'sstItem'))], {}, SheetTooLarge],
    ['prefixed shared strings that only close', () => [sst('<t>x</t></x:si>'.repeat(MAX_SHARED_STRINGS + 1))], {}, SheetTooLarge],
    ['shared strings in UTF-16, which SheetJS decodes', () => [sst(utf16(strings(MAX_SHARED_STRINGS + 1)))], {}, SheetTooLarge],
    ['shared strings split over two parts', () => [sst(strings(MAX_SHARED_STRINGS / 2 + 1)),
      { name: 'xl/sharedStrings2.xml', content: strings(MAX_SHARED_STRINGS / 2) }], {}, SheetTooLarge],
    ['a sheet one row past the cap', () => [{ name: SHEET, content: '<row r="1"></row>'.repeat(MAX_SHEET_ROWS + 1) }], {}, SheetTooLarge],
    ['a sheet of too many cells in one row', () => [{ name: SHEET, content: `<row>${'<c r="A1"/>'.repeat(MAX_SHEET_CELLS + 1)}</row>` }], {}, SheetTooLarge],
    ['a workbook of too many sheet entries', () => [{ name: 'xl/workbook.xml',
      content: '<sheet name="S" sheetId="1" r:id="rId1"/>'.repeat(MAX_SHEET_ENTRIES + 1) }], {}, SheetTooLarge],
    ['an OpenDocument package', () => [TYPES, { name: 'META-INF/manifest.xml', content: 'x' }], {}, SheetMalformed],
    ['a package without content types', () => [{ name: SHEET, content: '<row></row>' }], {}, SheetMalformed],
  ])('refuses %s', async (_, parts, { cut, ...options }, refusal) => {
    let bytes = zipPackage(parts(), options)
    if (cut) bytes = bytes.subarray(0, bytes.length - cut)
    await expect(checkPackage(bytes)).rejects.toBeInstanceOf(refusal)
  })

  it('refuses a padded bomb before SheetJS reads it, as the import reads it', async () => {
    await expect(firstSheetRows(zipPackage([part()], { padding: 70 * 1024 }), '/x/bomb.xlsx')).rejects.toBeInstanceOf(SheetTooLarge)
  })
})

describe('honest packages', HANG, () => {
  it('lets a workbook through, with its shared strings, and SheetJS reads it', async () => {
    const rows = [['Category', 'Group', 'Title', 'Text'], ...Array.from({ length: 2000 }, (_, i) => ['C', 'G', `T${i}`, `Text ${i}`])]
    const bytes = workbook(rows)
    await expect(checkPackage(bytes)).resolves.toBeUndefined()
    expect(await firstSheetRows(bytes, '/x/sheet.xlsx')).toEqual(rows)
  })

  it('lets through as many shared strings, rows, cells, sheet entries and parts as the caps allow', async () => {
    const parts = [
      { name: 'xl/sharedStrings.xml', content: `<sst>${'<si><t>a</t></si>'.repeat(MAX_SHARED_STRINGS)}</sst>` },
      { name: SHEET, content: `${'<row><c r="A1"/></row>'.repeat(MAX_SHEET_ROWS - 1)}<row>${'<c/>'.repeat(MAX_SHEET_CELLS - MAX_SHEET_ROWS + 1)}</row>` },
      { name: 'xl/workbook.xml', content: '<sheet name="S"/>'.repeat(MAX_SHEET_ENTRIES) },
      TYPES,
      ...Array.from({ length: MAX_PARTS - 4 }, (_, i) => ({ name: `p${i}.xml`, content: 'x', method: i % 2 ? 0 : 8 })),
    ]
    await expect(checkPackage(zipPackage(parts))).resolves.toBeUndefined()
  })
})

// Streaming writers (Java's, Go's, .NET's, `zip -fd`) leave the sizes in a
// part's local header 0 and give them in a data descriptor after its data.
describe('parts written as a stream', HANG, () => {
  const rows = [['Category', 'Group', 'Title', 'Text'], ...Array.from({ length: 300 }, (_, i) => ['C', 'G', `T${i}`, `Text ${i}`])]
  const streamedWorkbook = (streamed) => zipPackage(zipContents(workbook(rows)).map((p) => ({ ...p, streamed })))

  it.each([
    ['with the descriptor signature', { signature: true }],
    ['without the descriptor signature', { signature: false }],
  ])('let an honest workbook through %s, and SheetJS reads it', async (_, streamed) => {
    const bytes = streamedWorkbook(streamed)
    await expect(checkPackage(bytes)).resolves.toBeUndefined()
    expect(await firstSheetRows(bytes, '/x/streamed.xlsx')).toEqual(rows)
  })

  it('let a ZIP64 part through with the sizes of its descriptor in 8 bytes each', async () => {
    await expect(checkPackage(streamedWorkbook({ zip64: true }))).resolves.toBeUndefined()
  })

  const blanks65 = blanks(MAX_UNPACKED_BYTES / MB + 1)
  const bomb = (fields) => ({ name: SHEET, data: blanks65, central: { unpacked: 1000 }, ...fields })
  const text = 'x'.repeat(2000)
  it.each([
    ['a bomb whose directory and descriptor say 1000 bytes', bomb({ streamed: { unpacked: 1000 } }), SheetTooLarge, /more than/],
    ['an honest bomb', bomb({ central: { unpacked: MAX_UNPACKED_BYTES + MB }, streamed: { unpacked: MAX_UNPACKED_BYTES + MB } }),
      SheetTooLarge, null],
    ['a descriptor of another unpacked size', { name: SHEET, content: text, streamed: { unpacked: 20 } }, SheetMalformed, /data descriptor/],
    ['a descriptor of another compressed size, without signature',
      { name: SHEET, content: text, streamed: { signature: false, compressed: 5 } }, SheetMalformed, /data descriptor/],
    ['no descriptor after the data', { name: SHEET, content: text, streamed: { descriptor: false } }, SheetMalformed, /data descriptor/],
    ['a directory and descriptor that say fewer bytes unpacked',
      { name: SHEET, content: text, central: { unpacked: 20 }, streamed: { unpacked: 20 } }, SheetMalformed, /unpacks to 2000/],
    ['a directory and descriptor that say 4 compressed bytes',
      { name: SHEET, content: text, central: { compressed: 4 }, streamed: { compressed: 4 } }, SheetMalformed, null],
    ['a directory that says the part is stored', { name: SHEET, content: text, central: { method: 0 }, streamed: true }, SheetMalformed, /method/],
    ['a local header that says 1 GB unpacked', { name: SHEET, content: text, streamed: true, local: { unpacked: 1 << 30 } },
      SheetMalformed, /local header/],
    ['a stored part whose size comes only after its data', { name: SHEET, content: text, method: 0, streamed: true },
      SheetMalformed, /local header/],
  ])('refuse %s', async (_, part, refusal, message) => {
    const refused = checkPackage(zipPackage([part]))
    await expect(refused).rejects.toBeInstanceOf(refusal)
    if (message) await expect(refused).rejects.toThrow(message)
  })
})

describe('the count of what SheetJS builds', () => {
  it.each([
    ['<sst><si><t>a</t></si><si/></sst>', { strings: 1 }],
    ['<x:sst><x:si><x:t>a</x:t></x:si><x:sstItem>b</x:sstItem></x:sst>', { strings: 2 }],
    ['<t>x</t></si><t>y</t></SI>', { strings: 2 }],
    ['<sig></sig><s></s><sheetData><is><t>a</t></is></sheetData>', { strings: 0 }],
    ['<t>1 &lt;/si&gt; 2</t>', { strings: 0 }],
    ['<sheetData><row r="1"><c r="A1"/><c>1</c><x:c\tr="B1"></c></row><x:row></x:row><rows></rows></sheetData>', { rows: 2, cells: 3 }],
    ['<sheets><sheet name="a"/><x:sheet name="b"></x:sheet><sheetView/></sheets>', { sheets: 2 }],
    [utf16('<sst><si><t>\u4e2d</t></si></sst><row></row>'), { strings: 1, rows: 1 }],
  ])('of %j is %j, fed whole or a byte at a time', (text, expected) => {
    const bytes = typeof text === 'string' ? new TextEncoder().encode(text) : text
    const whole = packageCounts()
    whole.feed(bytes)
    const bytewise = packageCounts()
    for (let i = 0; i < bytes.length; i++) bytewise.feed(bytes.subarray(i, i + 1))
    const counts = { strings: 0, rows: 0, cells: 0, sheets: 0, ...expected }
    expect([whole.counts, bytewise.counts]).toEqual([counts, counts])
  })
})

// An .xls that is text: an HTML table, or the XML of Excel 2003.
describe('text sheets', HANG, () => {
  const rows = [['Category', 'Group', 'Title', 'Text'], ...Array.from({ length: 300 }, (_, i) => ['C', 'G', `T${i}`, `Text ${i}`])]
  const written = (bookType) => {
    const wb = XLSX.utils.book_new()
    XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet(rows), 'S')
    return new Uint8Array(XLSX.write(wb, { type: 'array', bookType }))
  }
  const text = (t) => new TextEncoder().encode(t)
  const table = (body) => text(`<html><body><table>${body}</table></body></html>`)

  it.each([['html'], ['xlml']])('as SheetJS writes them (%s) are read whole', async (bookType) => {
    expect(await firstSheetRows(written(bookType), '/x/text.xls')).toEqual(rows)
  })

  it.each([
    ['an HTML table one row past the cap', () => table('<tr>'.repeat(MAX_SHEET_ROWS + 1)), SheetTooLarge],
    ['HTML rows spelled <trx>', () => table('<trx>'.repeat(MAX_SHEET_ROWS + 1)), SheetTooLarge],
    ['an HTML table of too many cells', () => table(`<tr>${'<td>1</td>'.repeat(MAX_SHEET_CELLS)}`), SheetTooLarge],
    ['many tables, which SheetJS reads all', () => text(`<html>${'<table><tr><td>1</td></table>'.repeat(MAX_SHEET_ROWS / 2 + 1)}`), SheetTooLarge],
    ['an XML sheet one row past the cap', () => text(`<?xml version="1.0"?><Workbook><Worksheet><Table>${'<Row/>'.repeat(MAX_SHEET_ROWS + 1)}`), SheetTooLarge],
    ['an XML sheet of too many cells', () => text(`<?xml version="1.0"?><Workbook><Worksheet><Table><Row>${'<ss:Cell/>'.repeat(MAX_SHEET_CELLS)}`), SheetTooLarge],
    ['cells spanning others', () => table(`<tr>${'<td ROWSPAN="2">1</td>'.repeat(MAX_TEXT_SPANS + 1)}`), SheetTooLarge],
    ['a text past its size cap', () => table(' '.repeat(MAX_TEXT_SHEET_BYTES)), SheetTooLarge],
    ['text that SheetJS would read as comma-separated values', () => text(`<a,b\n${'1,'.repeat(1000)}`), SheetMalformed],
  ])('refuse %s before SheetJS reads it', async (_, bytes, refusal) => {
    await expect(firstSheetRows(bytes(), '/x/text.xls')).rejects.toBeInstanceOf(refusal)
  })
})
