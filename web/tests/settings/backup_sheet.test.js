// The four-column spreadsheet: written by the export, read back, the import
// template's layout, and files that are no workbook.
import * as XLSX from '@e965/xlsx'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { buildBackup, importSheetRows } from '../../settings/backup.js'
import { MAX_SHEET_ROWS, SheetTooLarge, firstSheetRows, sheetRows, workbookBytes } from '../../settings/spreadsheet.js'
import { memoryStore, sampleLibrary, t } from './helpers.js'

afterEach(() => vi.restoreAllMocks())

const HEADERS = ['Category', 'Group', 'Title', 'Text']
const SETTINGS = { theme: 'light', language: 'en', alwaysOnTop: true, autostart: false, globalHotkey: '' }

function book(sheets) {
  const wb = XLSX.utils.book_new()
  for (const [name, rows] of Object.entries(sheets)) XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet(rows), name)
  return new Uint8Array(XLSX.write(wb, { type: 'array', bookType: 'xlsx' }))
}

// Names and texts of the library, one "category / group / title / text" line a phrase.
function lines(store) {
  return store.phrases.map((p) => {
    const g = store.groups.find((x) => x.id === p.group_id)
    const c = g && store.categories.find((x) => x.id === g.category_id)
    return [c?.name ?? '', g?.name ?? '', p.title ?? '', p.text].join(' / ')
  }).sort()
}

describe('the exported sheet', () => {
  it('holds a heading and one text row a phrase, with empty cells where the group is unknown', async () => {
    const store = await sampleLibrary()
    store.phrases.push({ ...store.phrases[0], id: 'stray', group_id: 'gone', text: 'stray', title: null })
    const rows = sheetRows(buildBackup(store, SETTINGS), HEADERS)
    expect(rows[0]).toEqual(HEADERS)
    expect(rows).toContainEqual(['Sales', 'General', 'Greeting', 'Hello, how can I help?'])
    expect(rows).toContainEqual(['', 'Loose', '', 'No category'])
    expect(rows).toContainEqual(['', '', '', 'stray'])

    const bytes = await workbookBytes(rows, 'Phrases Data')
    const wb = XLSX.read(bytes, { type: 'array' })
    expect(wb.SheetNames).toEqual(['Phrases Data'])
    const cells = Object.entries(wb.Sheets['Phrases Data']).filter(([k]) => !k.startsWith('!'))
    expect(new Set(cells.map(([, c]) => c.t))).toEqual(new Set(['s']))
  })

  it('of an empty library is the heading alone', async () => {
    const bytes = await workbookBytes(sheetRows(buildBackup(memoryStore(), SETTINGS), HEADERS), 'Phrases Data')
    expect(await firstSheetRows(bytes, '/x/empty.xlsx')).toEqual([HEADERS])
  })

  it('comes back into an empty library with every phrase that has a category', async () => {
    const source = await sampleLibrary()
    const bytes = await workbookBytes(sheetRows(buildBackup(source, SETTINGS), HEADERS), 'Phrases Data')
    const target = memoryStore()
    const result = await importSheetRows(await firstSheetRows(bytes, '/x/b.xlsx'), { store: target, t })
    // The phrase of the group without a category has an empty first cell: not a data row.
    expect(result).toEqual({ successCount: 3, failCount: 0 })
    expect(lines(target)).toEqual(lines(source).filter((l) => !l.startsWith(' / ')))
    expect(target.groups.filter((g) => g.name === 'General')).toHaveLength(2)
  })
})

describe('importSheetRows', () => {
  // The layout of the import template, with the slips people make in it.
  const TEMPLATE = [
    ['Greetings', 'Openers', 'Hello', 'Hello! How can I help you?'], // the heading row is skipped whatever it holds
    ['Greetings', 'Openers', 'Hello', 'Hello! How can I help you?'],
    [],
    ['Greetings', '', '', 'Good morning'],
    ['  Closing ', ' Thanks ', 0, 'Thank you for waiting'],
    ['Closing', 'Openers', 'Bye', 'Goodbye'],
    ['Numbers', 12, 'n', 42],
    ['Greetings', 'Openers', 'no text', ''],
    ['', 'Openers', 'no category', 'x'],
    [0, 'Openers', 'zero category', 'y'],
  ]

  it('reads the template layout: blank rows skipped, empty group cells named after the category', async () => {
    const store = memoryStore()
    const notify = vi.fn()
    const bytes = book({ Template: TEMPLATE, Notes: [['Only the first sheet counts'], ['a', 'b', 'c', 'd']] })
    const rows = await firstSheetRows(bytes, '/x/template.xlsx')
    expect(rows[2]).toEqual([])
    const result = await importSheetRows(rows, { store, t, notify })
    expect(result).toEqual({ successCount: 5, failCount: 0 })
    expect(lines(store)).toEqual([
      'Closing / Openers / Bye / Goodbye',
      'Closing / Thanks /  / Thank you for waiting',
      'Greetings / Greetings /  / Good morning',
      'Greetings / Openers / Hello / Hello! How can I help you?',
      'Numbers / 12 / n / 42',
    ])
    expect(store.groups.filter((g) => g.name === 'Openers')).toHaveLength(2)
    expect(notify.mock.calls).toEqual([
      ['Parsing vondrel data...', 'info'],
      ['Creating 3 categories...', 'info'],
      ['Creating 5 groups...', 'info'],
      ['Importing 5 phrases...', 'info'],
    ])
  })

  it('doubles the phrases of a sheet imported twice, and its categories and groups stay single', async () => {
    const store = memoryStore()
    await importSheetRows(TEMPLATE, { store, t })
    await importSheetRows(TEMPLATE, { store, t })
    expect(store.phrases).toHaveLength(10)
    expect(store.categories).toHaveLength(3)
    expect(store.groups).toHaveLength(5)
  })

  it('creates nothing from a sheet without data rows', async () => {
    const store = memoryStore()
    const notify = vi.fn()
    expect(await importSheetRows([HEADERS, [], ['a', 'b', 'c']], { store, t, notify })).toBeNull()
    expect(store.calls).toEqual([])
    expect(notify.mock.calls).toEqual([
      ['Parsing vondrel data...', 'info'],
      ['No valid data rows found in Excel file, please check file format', 'error'],
    ])
  })

  it('drops the rows of a category or group that cannot be created', async () => {
    const store = memoryStore({ fail: { category: (n) => n === 'Closing', group: (n) => n === '12' } })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const result = await importSheetRows(TEMPLATE, { store, t })
    expect(result).toEqual({ successCount: 2, failCount: 0 })
    expect(store.phrases.map((p) => p.text).sort()).toEqual(['Good morning', 'Hello! How can I help you?'])
  })

  it('counts the phrases that fail', async () => {
    const store = memoryStore({ fail: { phrase: (text) => text === 'Goodbye' } })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    expect(await importSheetRows(TEMPLATE, { store, t })).toEqual({ successCount: 4, failCount: 1 })
  })
})

describe('files that are no workbook', () => {
  const text = (s) => new TextEncoder().encode(s)

  it.each([
    ['comma-separated text named .xlsx', text('Category,Group,Title,Text\nA,B,C,D\n'), '/x/template.xlsx'],
    ['comma-separated text named .xls', text('Category,Group,Title,Text\nA,B,C,D\n'), '/x/old.xls'],
    ['an empty file', new Uint8Array(), '/x/empty.xlsx'],
    ['a ZIP that holds no workbook', Uint8Array.from([0x50, 0x4b, 0x03, 0x04, 1, 2, 3, 4, 5, 6]), '/x/broken.xlsx'],
  ])('refuses %s', async (_, bytes, path) => {
    await expect(firstSheetRows(bytes, path)).rejects.toBeTruthy()
  })

  it('reads an .xls that is a workbook under the older name, or HTML as other programs save it', async () => {
    const rows = [HEADERS, ['A', 'B', 'C', 'D']]
    expect(await firstSheetRows(book({ S: rows }), '/x/renamed.xls')).toEqual(rows)
    const html = text('\ufeff<table><tr><td>Category</td><td>Group</td><td>Title</td><td>Text</td></tr>'
      + '<tr><td>A</td><td>B</td><td>C</td><td>D</td></tr></table>')
    expect(await firstSheetRows(html, '/x/web.xls')).toEqual(rows)
  })
})

describe('sheets past the size caps', () => {
  // A ZIP package of the parts given: { name, data, method (8 deflate, 0
  // stored), unpacked (the size its directory claims) }.
  function zip(parts) {
    const chunks = []
    const directory = []
    let offset = 0
    const header = (n) => new DataView(new ArrayBuffer(n))
    for (const part of parts) {
      const name = new TextEncoder().encode(part.name)
      const local = header(30)
      local.setUint32(0, 0x04034b50, true)
      local.setUint16(8, part.method, true)
      local.setUint32(18, part.data.length, true)
      local.setUint32(22, part.unpacked, true)
      local.setUint16(26, name.length, true)
      const central = header(46)
      central.setUint32(0, 0x02014b50, true)
      central.setUint16(10, part.method, true)
      central.setUint32(20, part.data.length, true)
      central.setUint32(24, part.unpacked, true)
      central.setUint16(28, name.length, true)
      central.setUint32(42, offset, true)
      chunks.push(new Uint8Array(local.buffer), name, part.data)
      directory.push(new Uint8Array(central.buffer), name)
      offset += 30 + name.length + part.data.length
    }
    const size = directory.reduce((n, c) => n + c.length, 0)
    const end = header(22)
    end.setUint32(0, 0x06054b50, true)
    end.setUint16(8, parts.length, true)
    end.setUint16(10, parts.length, true)
    end.setUint32(12, size, true)
    end.setUint32(16, offset, true)
    const all = [...chunks, ...directory, new Uint8Array(end.buffer)]
    const out = new Uint8Array(all.reduce((n, c) => n + c.length, 0))
    let at = 0
    for (const c of all) { out.set(c, at); at += c.length }
    return out
  }

  it('refuses a package whose parts unpack past the cap, whatever its directory claims, before SheetJS reads it', async () => {
    const { deflateRawSync } = await import('node:zlib')
    const bomb = deflateRawSync(Buffer.alloc(65 * 1024 * 1024 + 1, 0x20))
    for (const [what, parts] of [
      ['honest sizes', [{ name: 'xl/worksheets/sheet1.xml', data: bomb, method: 8, unpacked: 65 * 1024 * 1024 + 1 }]],
      ['sizes that lie', [{ name: 'xl/worksheets/sheet1.xml', data: bomb, method: 8, unpacked: 1000 }]],
      ['many parts', [1, 2, 3].map((n) => ({ name: `p${n}.xml`, data: new Uint8Array(0), method: 8, unpacked: 30 * 1024 * 1024 }))],
    ]) {
      await expect(firstSheetRows(zip(parts), '/x/bomb.xlsx'), what).rejects.toBeInstanceOf(SheetTooLarge)
    }
  })

  it('refuses a sheet of more rows than the cap and reads one of exactly that many', async () => {
    const tall = (rows) => {
      const wb = XLSX.utils.book_new()
      XLSX.utils.book_append_sheet(wb, { '!ref': `A1:D${rows}`, A1: { t: 's', v: 'Category' }, [`A${rows}`]: { t: 's', v: 'last' } }, 'S')
      return new Uint8Array(XLSX.write(wb, { type: 'array', bookType: 'xlsx' }))
    }
    await expect(firstSheetRows(tall(MAX_SHEET_ROWS + 1), '/x/tall.xlsx')).rejects.toBeInstanceOf(SheetTooLarge)
    const rows = await firstSheetRows(tall(MAX_SHEET_ROWS), '/x/tall.xlsx')
    expect(rows).toHaveLength(MAX_SHEET_ROWS)
    expect(rows.at(-1)).toEqual(['last'])
  })

  it('reads the four columns of the import only, however far out a cell stands', async () => {
    // A cell in the last column would make every row a list of 16,384 cells.
    const far = book({ S: [['Category', 'Group', 'Title', 'Text', 'Note'], ['C', 'G', 'T', 'X', 'n']] })
    const wb = XLSX.read(far, { type: 'array' })
    wb.Sheets.S.XFD2 = { t: 's', v: 'far' }
    wb.Sheets.S['!ref'] = 'A1:XFD2'
    const rows = await firstSheetRows(new Uint8Array(XLSX.write(wb, { type: 'array', bookType: 'xlsx' })), '/x/far.xlsx')
    expect(rows).toEqual([['Category', 'Group', 'Title', 'Text'], ['C', 'G', 'T', 'X']])
  })
})
