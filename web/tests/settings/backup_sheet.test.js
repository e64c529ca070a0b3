// The four-column spreadsheet: written by the export, read back, the import
// template's layout, and the toasts of the reader's limits. The reading itself
// is the program's reader process (tests/sheet_reader, tests/e2e).
import * as XLSX from '@e965/xlsx'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { IMPORT_BATCH_ROWS, SHEET_BATCH_ROWS, buildBackup, importSheetRows } from '../../settings/backup.js'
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

  it('comes back into an empty library whole, the groups without a category included', async () => {
    const source = await sampleLibrary()
    // A phrase whose group the export does not know: both its cells are empty.
    source.phrases.push({ ...source.phrases[0], id: 'stray', group_id: 'gone', text: 'stray', title: null })
    const bytes = await workbookBytes(sheetRows(buildBackup(source, SETTINGS), HEADERS), 'Phrases Data')
    const target = memoryStore()
    const result = await importSheetRows(readBack(bytes), { store: target, t })
    expect(result).toEqual({ successCount: 5, failCount: 0 })
    expect(lines(target)).toEqual([...lines(source).filter((l) => l !== ' /  /  / stray'),
      ' / Imported Phrases /  / stray'].sort())
    expect(target.groups.filter((g) => g.name === 'General')).toHaveLength(2)
    expect(target.groups.find((g) => g.name === 'Loose')).toMatchObject({ category_id: null, color: '' })
    expect(target.groups.find((g) => g.name === 'Imported Phrases')).toMatchObject({ category_id: null, color: '#3B82F6' })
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
    expect(result).toEqual({ successCount: 7, failCount: 0, skipped: { noText: 1 } })
    expect(lines(store)).toEqual([
      ' / Openers / no category / x',
      ' / Openers / zero category / y',
      'Closing / Openers / Bye / Goodbye',
      'Closing / Thanks /  / Thank you for waiting',
      'Greetings / Greetings /  / Good morning',
      'Greetings / Openers / Hello / Hello! How can I help you?',
      'Numbers / 12 / n / 42',
    ])
    expect(store.groups.filter((g) => g.name === 'Openers')).toHaveLength(3)
    expect(notify.mock.calls).toEqual([
      ['Parsing vondrel data...', 'info'],
      ['Creating 3 categories...', 'info'],
      ['Creating 6 groups...', 'info'],
      ['Importing 7 phrases...', 'info'],
    ])
  })

  it('doubles the phrases of a sheet imported twice, and its categories and groups stay single', async () => {
    const store = memoryStore()
    await importSheetRows(TEMPLATE, { store, t })
    await importSheetRows(TEMPLATE, { store, t })
    expect(store.phrases).toHaveLength(14)
    expect(store.categories).toHaveLength(3)
    expect(store.groups).toHaveLength(6)
  })

  it('creates the groups of a sheet of thousands of groups in batches, a name per category once', async () => {
    const store = memoryStore()
    await store.addCategory({ name: 'Shop', color: '' })
    const groups = 2 * IMPORT_BATCH_ROWS + 313
    const rows = [HEADERS]
    for (let i = 0; i < groups; i++) rows.push([i % 2 ? 'Shop' : 'Depot', `G${i >> 1}`, '', `text ${i}`])
    rows.push(['Depot', 'G0', '', 'again'], ['Shop', '', '', 'in the category group'])
    expect(await importSheetRows(rows, { store, t })).toEqual({ successCount: groups + 2, failCount: 0 })
    expect(store.calls.filter(([c]) => c === 'addCategories' || c === 'addGroups')).toEqual([
      ['addCategories', 1], ['addGroups', IMPORT_BATCH_ROWS], ['addGroups', IMPORT_BATCH_ROWS], ['addGroups', 314]])
    expect(store.groups).toHaveLength(groups + 1)
    expect(lines(store).filter((l) => l.includes(' / G0 / ') || l.startsWith('Shop / Shop'))).toEqual([
      'Depot / G0 /  / again', 'Depot / G0 /  / text 0', 'Shop / G0 /  / text 1', 'Shop / Shop /  / in the category group',
    ])
  })

  // A sheet's rows are all read before the first is stored: its batches are
  // larger than a backup's, fewer transactions for the same rows.
  it('stores its phrases in batches of the sheet size and reports its progress batch by batch', async () => {
    expect(SHEET_BATCH_ROWS).toBeGreaterThan(IMPORT_BATCH_ROWS)
    const store = memoryStore()
    const progress = vi.fn()
    const total = SHEET_BATCH_ROWS + 10
    const rows = [HEADERS, ...Array.from({ length: total }, (_, i) => ['', 'Replies', '', `text ${i}`])]
    expect(await importSheetRows(rows, { store, t, progress })).toEqual({ successCount: total, failCount: 0 })
    expect(store.calls.filter(([c]) => c === 'addPhrases')).toEqual([['addPhrases', SHEET_BATCH_ROWS], ['addPhrases', 10]])
    expect(progress.mock.calls).toEqual([[0, total], [SHEET_BATCH_ROWS, total], [total, total]])
    expect(store.phrases).toHaveLength(total)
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

  it('counts the rows of a category or group that cannot be created as failed', async () => {
    const store = memoryStore({ fail: { category: (n) => n === 'Closing', group: (n) => n === '12' } })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const result = await importSheetRows(TEMPLATE, { store, t })
    expect(result).toEqual({ successCount: 4, failCount: 3, skipped: { noText: 1 } })
    expect(store.phrases.map((p) => p.text).sort()).toEqual(['Good morning', 'Hello! How can I help you?', 'x', 'y'])
  })

  it('counts the phrases that fail', async () => {
    const store = memoryStore({ fail: { phrase: (text) => text === 'Goodbye' } })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    expect(await importSheetRows(TEMPLATE, { store, t })).toEqual({ successCount: 6, failCount: 1, skipped: { noText: 1 } })
  })
})

describe('where each sheet row goes', () => {
  // Each case: rows after the heading, into a library that holds a group
  // "Loose" without a category and a group "Loose" in the category "Shop";
  // then what the library holds and what the result counts.
  async function library() {
    const store = memoryStore()
    await store.addCategory({ name: 'Shop', color: '' })
    await store.addGroup({ name: 'Loose', color: '#10B981', category_id: null })
    await store.addGroup({ name: 'Loose', color: '', category_id: store.categories[0].id })
    return store
  }
  it.each([
    ['a group without a category merges by name among the groups without one',
      [['', 'Loose', '', 'a'], [null, ' Loose ', '', 'b']], ['new: ', ' / Loose /  / a', ' / Loose /  / b'], { successCount: 2, failCount: 0 }],
    ['a row with neither category nor group goes to the group of imported phrases',
      [['', '', 'T', 'c'], [false, 0, '', 'd']], ['new: Imported Phrases', ' / Imported Phrases /  / d', ' / Imported Phrases / T / c'],
      { successCount: 2, failCount: 0 }],
    ['a category of blanks counts as none',
      [['   ', 'Loose', '', 'e']], ['new: ', ' / Loose /  / e'], { successCount: 1, failCount: 0 }],
    ['a category alone names its group',
      [['Shop', '', '', 'f']], ['new: Shop', 'Shop / Shop /  / f'], { successCount: 1, failCount: 0 }],
    ['a row that holds something but no text is skipped and counted',
      [['Shop', 'Loose', 'title only', ''], ['', '', '', '', 'a note'], [], ['Shop', 'Loose', '', 'g'], [0, 0, false, 0]],
      ['new: ', 'Shop / Loose /  / g'], { successCount: 1, failCount: 0, skipped: { noText: 2 } }],
    ['a text of blanks fails alone',
      [['Shop', 'Loose', '', '   '], ['Shop', 'Loose', '', 'h']], ['new: ', 'Shop / Loose /  / h'], { successCount: 1, failCount: 1 }],
    ['a text with a lone surrogate fails alone, never changed',
      [['Shop', 'Loose', '', 'bad \uD83D'], ['Shop', 'Loose', '', 'ok 😀'], ['', '', 'T\uDE00', 'bad title']],
      ['new: Imported Phrases', 'Shop / Loose /  / ok 😀'], { successCount: 1, failCount: 2 }],
  ])('%s', async (_, rows, expected, result) => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const store = await library()
    const before = new Set(store.groups.map((g) => g.id))
    expect(await importSheetRows([HEADERS, ...rows], { store, t })).toEqual(result)
    const created = store.groups.filter((g) => !before.has(g.id)).map((g) => g.name).join(',')
    expect([`new: ${created}`, ...lines(store)]).toEqual(expected)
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
