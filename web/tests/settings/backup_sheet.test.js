// The four-column spreadsheet: written by the export, read back, the import
// template's layout, and the toasts of the reader's limits. The reading itself
// is the program's reader process (tests/sheet_reader, tests/e2e).
import * as XLSX from '@e965/xlsx'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { buildBackup, importSheetRows } from '../../settings/backup.js'
import {
  MAX_SHEET_ROWS, exportNotice, sheetImportTakes, sheetRefusalText, sheetRows, workbookBytes,
} from '../../settings/spreadsheet.js'
import { SheetRefused } from '../../native/fs.js'
import { createI18n } from 'vue-i18n'
import { messages } from '../../shell/locales/index.js'
import { memoryStore, sampleLibrary, t } from './helpers.js'
import { zipContents } from './zip_fixture.js'

afterEach(() => vi.restoreAllMocks())

const HEADERS = ['Category', 'Group', 'Title', 'Text']
const SETTINGS = { theme: 'light', language: 'en', alwaysOnTop: true, autostart: false, globalHotkey: '' }

function book(sheets) {
  const wb = XLSX.utils.book_new()
  for (const [name, rows] of Object.entries(sheets)) XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet(rows), name)
  return new Uint8Array(XLSX.write(wb, { type: 'array', bookType: 'xlsx' }))
}

// The rows as the program's reader answers them: the first sheet, heading first.
function readBack(bytes) {
  const wb = XLSX.read(bytes, { type: 'array' })
  return XLSX.utils.sheet_to_json(wb.Sheets[wb.SheetNames[0]], { header: 1, blankrows: true })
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

  it('writes every text so that it reads back exact', async () => {
    const texts = [
      '_x0041_ literal', 'a_x000D_b', '_X00e9_ and _x005F_ as typed', 'a\r\nb\rc\nd', 'bell \u0007 tab\t',
      '😀 👍🏽 👨‍👩‍👧 𐍈', 'שלום עולם مرحبا بكم', '你好，世界 こんにちは 안녕하세요', ' blanks kept ',
    ]
    const sheet = [HEADERS, ...texts.map((text, i) => ['C', texts[(i + 2) % texts.length], texts[(i + 1) % texts.length], text])]
    const bytes = await workbookBytes(sheet, 'Phrases Data')
    expect(readBack(bytes)).toEqual(sheet)
    // In the file, a text's own escape is escaped, so that any reader that
    // decodes escapes (LibreOffice's as well) takes the text as typed.
    const table = new TextDecoder().decode(zipContents(bytes).find((p) => p.name === 'xl/sharedStrings.xml').content)
    expect(table).toContain('<t>_x005F_x0041_ literal</t>')
    expect(table).toContain('<t>a_x005F_x000D_b</t>')
  })

  it('of an empty library is the heading alone', async () => {
    const bytes = await workbookBytes(sheetRows(buildBackup(memoryStore(), SETTINGS), HEADERS), 'Phrases Data')
    expect(readBack(bytes)).toEqual([HEADERS])
  })

  it('comes back into an empty library with every phrase that has a category', async () => {
    const source = await sampleLibrary()
    const bytes = await workbookBytes(sheetRows(buildBackup(source, SETTINGS), HEADERS), 'Phrases Data')
    const target = memoryStore()
    const result = await importSheetRows(readBack(bytes), { store: target, t })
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
    const rows = readBack(bytes)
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

describe('what the sheet import takes', () => {
  const { t: tEn } = createI18n({ legacy: false, locale: 'en', messages }).global
  it('says which limit refused a sheet, in the units a user knows, and names the JSON backup', () => {
    const cases = [
      ['file_size', 32 * 1024 * 1024, 'the file is over 32 MB.'],
      ['rows', 20000, 'it has more than 20,000 phrase rows.'],
      ['memory', 1024 * 1024 * 1024, 'reading it needs more than 1 GB of memory.'],
      ['text', 32 * 1024 * 1024, 'its texts come to more than 32 MB.'],
      ['time', 30, 'reading it made no progress for 30 seconds.'],
      ['total', 180, 'reading it took more than 180 seconds.'],
    ]
    for (const [reason, limit, words] of cases) {
      const text = sheetRefusalText(new SheetRefused(reason, limit), tEn)
      expect(text, reason).toContain(words)
      expect(text, reason).toContain('JSON backup')
    }
  })

  it('an export past the row cap says so in its success toast; one at the cap does not', async () => {
    const rows = (n) => [HEADERS, ...Array.from({ length: n }, (_, i) => ['C', 'G', '', `Reply ${i}`])]
    for (const [n, takes] of [[MAX_SHEET_ROWS, true], [MAX_SHEET_ROWS + 1, false]]) {
      const sheet = rows(n)
      const bytes = await workbookBytes(sheet, 'Phrases Data')
      expect(sheetImportTakes(sheet, bytes), `${n} phrases`).toBe(takes)
    }
    expect(exportNotice(true, tEn)).toBe('Export successful!')
    expect(exportNotice(false, tEn)).toBe('Export successful! The sheet is larger than a spreadsheet import takes back'
      + ' (up to 20,000 phrases, a file of 32 MB): to move the whole library, use a JSON backup.')
  })

  it('writes the export compressed, its cells text', async () => {
    const text = '请稍等，我帮您查询一下订单的物流信息。'.repeat(15)
    const sheet = [HEADERS, ...Array.from({ length: 500 }, (_, i) => ['客服', '物流', `标题 ${i}`, `${i} ${text}`])]
    const bytes = await workbookBytes(sheet, 'Phrases Data')
    // Stored, the 500 distinct texts alone would take 500 times their bytes.
    expect(bytes.length).toBeLessThan(new TextEncoder().encode(text).length * 250)
    expect(readBack(bytes)).toEqual(sheet)
  })
})
