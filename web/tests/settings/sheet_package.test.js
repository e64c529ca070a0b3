// The package check before SheetJS reads a sheet: crafted packages refused
// for their size or for headers that disagree, honest workbooks let through.
import { constants, deflateRawSync } from 'node:zlib'
import * as XLSX from '@e965/xlsx'
import { beforeAll, describe, expect, it } from 'vitest'
import {
  MAX_PARTS, MAX_SHARED_STRINGS, MAX_UNPACKED_BYTES, SharedStringCounter, SheetMalformed, SheetTooLarge, checkPackage,
} from '../../settings/sheetPackage.js'
import { firstSheetRows } from '../../settings/spreadsheet.js'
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

describe('crafted packages', HANG, () => {
  // 65 MB of blanks, deflated to some 70 KB.
  let bomb
  beforeAll(() => {
    bomb = blanks(MAX_UNPACKED_BYTES / MB + 1)
  })
  const part = (fields) => ({ name: SHEET, data: bomb, central: { unpacked: 1000 }, local: { unpacked: 1000 }, ...fields })
  const strings = (n, tag = 'si') => `<sst>${`<${tag}><t>a</t></${tag}>`.repeat(n)}</sst>`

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
    ['a file over 64 MB', () => [{ name: SHEET, content: 'x' }], { padding: MAX_UNPACKED_BYTES }, SheetTooLarge],
    ['deflated parts that SheetJS would copy the file for each', () => [
      ...Array.from({ length: 450 }, (_, i) => ({ name: `p${i}.xml`, content: 'x' })),
      { name: 'big.bin', method: 0, content: new Uint8Array(5 * MB) }], {}, SheetTooLarge],
    ['no end record', () => [{ name: SHEET, content: 'x' }], { cut: 22 }, SheetMalformed],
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

  it('lets through as many shared strings and parts as the caps allow', async () => {
    const parts = [
      { name: 'xl/sharedStrings.xml', content: `<sst>${'<si><t>a</t></si>'.repeat(MAX_SHARED_STRINGS)}</sst>` },
      ...Array.from({ length: MAX_PARTS - 1 }, (_, i) => ({ name: `p${i}.xml`, content: 'x', method: i % 2 ? 0 : 8 })),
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

describe('the shared-string count', () => {
  it.each([
    ['<sst><si><t>a</t></si><si/></sst>', 2],
    ['<x:sst><x:si><x:t>a</x:t></x:si></x:sst>', 1],
    ['<si\n>a</si><si a="1">b</si>', 2],
    ['<sig></sig><s></s><sheetData><is><t>a</t></is></sheetData>', 0],
    ['<t>1 &lt;si&gt; 2</t>', 0],
  ])('of %j is %i, fed whole or a byte at a time', (text, count) => {
    const bytes = new TextEncoder().encode(text)
    const whole = new SharedStringCounter()
    whole.feed(bytes)
    const bytewise = new SharedStringCounter()
    for (let i = 0; i < bytes.length; i++) bytewise.feed(bytes.subarray(i, i + 1))
    expect([whole.count, bytewise.count]).toEqual([count, count])
  })
})
