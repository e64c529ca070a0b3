// Backup, restore and clearing from the settings view, through the real store
// and the fake native dialogs, files and library commands.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { base64ToBytes, bytesToBase64 } from '../../native/core.js'
import { fake } from '../support/fake_native.js'
import { IMPORT_BATCH_ROWS, importDataProblem } from '../../settings/backup.js'
import { useImportStore } from '../../settings/importStore.js'
// The import's code, which the page fetches with the first import, is loaded
// here once, so that each import below starts within the click's promises.
import '../../settings/importFlow.js'
import { until } from '../support/wait.js'
import { ACCOUNT, freshState, mountSettings, nativeLibrary, toastOf } from './view_helpers.js'

let state
let wrapper
let db
let files // path -> { text } or { base64 }

beforeEach(() => {
  state = freshState()
  for (const level of ['log', 'warn', 'error']) vi.spyOn(console, level).mockImplementation(() => {})
  db = nativeLibrary()
  files = new Map()
  fake.on('plugin:fs|write_text_file', ({ path, data }) => void files.set(path, { text: data }))
  fake.on('plugin:fs|write_file', ({ path, data }) => void files.set(path, { base64: data }))
  fake.on('plugin:fs|read_text_file', ({ path }) => {
    if (!files.has(path)) throw `No such file: ${path}`
    return files.get(path).text ?? new TextDecoder().decode(base64ToBytes(files.get(path).base64))
  })
  fake.on('plugin:fs|read_file', ({ path }) => {
    if (!files.has(path)) throw `No such file: ${path}`
    const f = files.get(path)
    return f.base64 ?? bytesToBase64(new TextEncoder().encode(f.text))
  })
  // The native reader of a JSON backup: the checks, the entries with the keys
  // the import reads, the phrases a batch at a time.
  const backups = new Map()
  const pick = (entry, keys) => (entry !== null && typeof entry === 'object' && !Array.isArray(entry)
    ? Object.fromEntries(keys.filter((k) => Object.hasOwn(entry, k)).map((k) => [k, entry[k]])) : null)
  fake.on('plugin:fs|read_backup', ({ path }) => {
    if (!files.has(path)) throw `Failed to read ${path}: No such file or directory (os error 2)`
    const f = files.get(path)
    const data = JSON.parse(f.text ?? new TextDecoder().decode(base64ToBytes(f.base64)))
    const problem = importDataProblem(data)
    if (problem) return { backup: 0, problem, categories: [], groups: [], phrases: 0 }
    const list = (value) => (Array.isArray(value) ? value : [])
    backups.set(backups.size + 1, data.phrases)
    return {
      backup: backups.size,
      problem: null,
      categories: list(data.categories).map((c) => pick(c, ['id', 'name', 'color'])),
      groups: list(data.groups).map((g) => pick(g, ['id', 'name', 'color', 'category_id'])),
      phrases: data.phrases.length,
    }
  })
  fake.on('plugin:fs|read_backup_phrases', ({ backup, start, count }) => backups.get(backup).slice(start, start + count)
    .map((p) => pick(p, ['text', 'title', 'title_color', 'group_id', 'hotkey'])))
  fake.on('plugin:fs|close_backup', () => null)
  // The program's sheet reader answers the first sheet's rows, heading first.
  fake.on('plugin:fs|read_sheet_rows', async ({ path }) => {
    if (!files.has(path)) throw `Failed to read ${path}: No such file or directory (os error 2)`
    const f = files.get(path)
    const bytes = f.base64 ? base64ToBytes(f.base64) : new TextEncoder().encode(f.text)
    if (bytes[0] !== 0x50 || bytes[1] !== 0x4b) throw `Failed to read ${path}: The file is not a workbook`
    const XLSX = await import('@e965/xlsx')
    const book = XLSX.read(bytes, { type: 'array' })
    return { rows: XLSX.utils.sheet_to_json(book.Sheets[book.SheetNames[0]], { header: 1, blankrows: true }) }
  })
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
})

async function open(options) {
  wrapper = await mountSettings(state, options)
  return wrapper
}

async function click(selector) {
  await wrapper.find(selector).trigger('click')
  await flushPromises()
}

// A library of two categories each with a group "General", and a loose group.
async function fillLibrary() {
  const { store } = state
  await store.addCategory({ name: 'Sales', color: '#EF4444' })
  await store.addCategory({ name: 'Support' })
  const cat = (n) => store.categories.find((c) => c.name === n).id
  await store.addGroup({ name: 'General', color: '#10B981', category_id: cat('Sales') })
  await store.addGroup({ name: 'General', color: '#F59E0B', category_id: cat('Support') })
  const group = (c) => store.groups.find((g) => g.category_id === cat(c)).id
  await store.addPhrase({ text: 'Hello, how can I help?', title: 'Greeting', title_color: '#EF4444', group_id: group('Sales') })
  await store.addPhrase({ text: '请稍等', group_id: group('Support') })
  await store.addPhrase({ text: 'Line one\nLine two', title: 'Two', group_id: group('Support'), hotkey: 'Ctrl+2' })
}

function lines() {
  const { store } = state
  return store.phrases.map((p) => {
    const g = store.groups.find((x) => x.id === p.group_id)
    const c = g && store.categories.find((x) => x.id === g.category_id)
    return [c?.name, g?.name, g?.color, p.title, p.text].join(' / ')
  }).sort()
}

async function emptyLibrary() {
  db.categories.length = 0
  db.groups.length = 0
  db.phrases.length = 0
  await Promise.all([state.store.loadCategories(), state.store.loadGroups(), state.store.loadPhrases()])
}

describe('export', () => {
  it('proposes a dated name with the sheet first, writes the JSON backup and shows the file', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(new Date(2025, 2, 1, 9, 5, 2))
    fake.on('plugin:dialog|save', '/home/ann/backup.json')
    fake.on('plugin:window|is_always_on_top', true)
    await fillLibrary()
    await globalShortcutHolds('Ctrl+K')
    await open()
    await click('.export-data')
    expect(fake.callsOf('plugin:dialog|save')).toEqual([{ options: {
      defaultPath: 'Pellorin-backup_20250301_090502',
      filters: [{ name: 'Excel Files', extensions: ['xlsx'] }, { name: 'JSON Files', extensions: ['json'] }],
    } }])
    const data = JSON.parse(files.get('/home/ann/backup.json').text)
    expect(data.phrases.map((p) => p.text)).toEqual(state.store.phrases.map((p) => p.text))
    expect(data.settings).toEqual({ theme: 'light', language: 'en', alwaysOnTop: true, autostart: false, globalHotkey: 'Ctrl+K' })
    expect(toastOf(wrapper)).toEqual(['Export successful!', 'success'])
    expect(fake.callsOf('show_item_in_folder')).toEqual([{ file_path: '/home/ann/backup.json' }])
    // The console has counts, never the library.
    const logged = JSON.stringify(console.log.mock.calls)
    expect(logged).not.toContain('Hello, how can I help?')
    expect(logged).toContain('"Exported",3')
  })

  it.each([
    ['/home/ann/backup.xls', ['Unsupported file format, please select .json, .xls or .xlsx files', 'error']],
    ['/home/ann/backup', ['Unsupported file format, please select .json, .xls or .xlsx files', 'error']],
    [null, null],
  ])('to %s writes nothing', async (path, toast) => {
    fake.on('plugin:dialog|save', path)
    await open()
    await click('.export-data')
    expect(files.size).toBe(0)
    expect(toastOf(wrapper)).toEqual(toast)
    expect(fake.callsOf('show_item_in_folder')).toEqual([])
  })

  it('a failed write says so; a failed look in the folder keeps the success', async () => {
    fake.on('plugin:dialog|save', '/home/ann/b.json')
    fake.on('plugin:fs|write_text_file', () => { throw 'disk full' })
    await open()
    await click('.export-data')
    expect(toastOf(wrapper)).toEqual(['Export failed', 'error'])

    fake.on('plugin:fs|write_text_file', ({ path, data }) => void files.set(path, { text: data }))
    fake.on('show_item_in_folder', () => { throw 'Failed to open file in explorer: no file manager' })
    await click('.export-data')
    expect(toastOf(wrapper)).toEqual(['Export successful!', 'success'])
  })
})

function globalShortcutHolds(text) {
  return import('../../shell/services/globalShortcut.js').then(({ globalShortcutService }) => {
    globalShortcutService.currentShortcut = text
  })
}

describe('round trips', () => {
  it.each([['/home/ann/lib.json'], ['/home/ann/lib.xlsx']])('export to %s and import into an empty library', async (path) => {
    await fillLibrary()
    const before = lines()
    fake.on('plugin:dialog|save', path)
    await open()
    await click('.export-data')
    await until(() => expect(files.has(path)).toBe(true))

    await emptyLibrary()
    fake.on('plugin:dialog|open', path)
    await click('.import-data')
    await until(() => expect(wrapper.find('.import-data').attributes('disabled')).toBeUndefined())
    expect(toastOf(wrapper)).toEqual(['Import completed! Successfully imported 3 phrases', 'success'])
    if (path.endsWith('.json')) {
      expect(lines()).toEqual(before)
    } else {
      // The sheet carries names and texts; colours of the groups are not in it.
      const namesOnly = (list) => list.map((l) => l.split(' / ').filter((_, i) => i !== 2).join(' / '))
      expect(namesOnly(lines())).toEqual(namesOnly(before))
    }
    expect(fake.callsOf('plugin:dialog|open')).toEqual([{ options: { multiple: false, filters: [
      { name: 'Excel Files', extensions: ['xls', 'xlsx'] }, { name: 'JSON Files', extensions: ['json'] }] } }])
  })

  it('a backup imported into the library it came from adds nothing', async () => {
    await fillLibrary()
    fake.on('plugin:dialog|save', '/home/ann/lib.json')
    await open()
    await click('.export-data')
    fake.on('plugin:dialog|open', '/home/ann/lib.json')
    const created = fake.calls.filter(([c]) => c.startsWith('create_')).length
    await click('.import-data')
    expect(fake.calls.filter(([c]) => c.startsWith('create_')).length).toBe(created)
    expect(toastOf(wrapper)).toEqual(['Import completed! Successfully imported 0 phrases; 3 skipped: already in the library', 'success'])
  })
})

describe('import', () => {
  function offer(path, content) {
    if (content !== undefined) files.set(path, typeof content === 'string' ? { text: content } : { base64: bytesToBase64(content) })
    fake.on('plugin:dialog|open', path)
  }

  it.each([
    ['/home/ann/notes.txt', 'a,b,c,d', ['Unsupported file format, please select .json, .xls or .xlsx files', 'error']],
    ['/home/ann/broken.json', '{"phrases": [', ['Import failed', 'error']],
    ['/home/ann/invalid.json', '{"groups": []}', ['Import failed', 'error']],
    ['/home/ann/text.xlsx', 'Category,Group,Title,Text\nA,B,C,D\n', ['Import failed', 'error']],
    ['/home/ann/empty.xlsx', undefined, ['Import failed', 'error']],
  ])('%s is refused and nothing changes', async (path, content, toast) => {
    offer(path, content)
    await open()
    await click('.import-data')
    expect(toastOf(wrapper)).toEqual(toast)
    expect(fake.calls.filter(([c]) => c.startsWith('create_'))).toEqual([])
    expect(wrapper.find('.import-data').attributes('disabled')).toBeUndefined()
  })

  it('the reason a JSON file was refused goes to the console only', async () => {
    offer('/home/ann/invalid.json', '{"phrases": [{"text": ""}]}')
    await open()
    await click('.import-data')
    const logged = console.error.mock.calls.flat().map(String).join('\n')
    expect(logged).toContain('JSON格式验证失败：Phrase 1 is missing a valid text field')
  })

  it('a JSON import whose every phrase fails reports an error', async () => {
    offer('/home/ann/p.json', JSON.stringify({ phrases: [{ text: 'a' }, { text: 'b' }] }))
    fake.on('create_phrases', () => { throw 'database is locked' })
    await open()
    await click('.import-data')
    expect(toastOf(wrapper)).toEqual(['Import completed! Successfully imported 0 phrases, failed 2', 'error'])
  })

  it('a sheet the reader refuses at a limit is told with that limit, and nothing changes', async () => {
    offer('/home/ann/tall.xlsx')
    fake.on('plugin:fs|read_sheet_rows', { refused: 'rows', limit: 20000 })
    await open()
    await click('.import-data')
    expect(toastOf(wrapper)).toEqual(['The spreadsheet is too large to import: it has more than 20,000 phrase rows.'
      + ' Split it into smaller sheets, or use a JSON backup, which takes a larger library.', 'error'])
    expect(fake.calls.filter(([c]) => c.startsWith('create_'))).toEqual([])
    expect(wrapper.find('.import-data').attributes('disabled')).toBeUndefined()
  })

  // A locked workbook is one that could not be parsed, said first as any
  // such file is; then what is wrong and what to do.
  it('a protected or encrypted sheet is named as such, with what to do', async () => {
    offer('/home/ann/locked.xls')
    fake.on('plugin:fs|read_sheet_rows', { refused: 'protected', limit: 0 })
    const seen = []
    await open()
    const stop = useImportStore().listenToNotices((message, type) => seen.push([message, type]))
    await click('.import-data')
    stop()
    expect(seen).toEqual([
      ['Excel file parsing failed', 'error'],
      ['The spreadsheet is protected by a password or encrypted, so it cannot be read. Open it in your spreadsheet'
        + ' program, save it without its password, and import it again.', 'error'],
    ])
    expect(fake.calls.filter(([c]) => c.startsWith('create_'))).toEqual([])
    expect(wrapper.find('.import-data').attributes('disabled')).toBeUndefined()
  })

  // A sheet is read by the program's reader, a backup by the native side;
  // either takes a while for a large file.
  it.each([
    ['sheet', '/home/ann/slow.xlsx', 'plugin:fs|read_sheet_rows', 'Reading the sheet...',
      'Import completed! Successfully imported 1 phrase; 1 row skipped: no text'],
    ['backup', '/home/ann/slow.json', 'plugin:fs|read_backup', 'Reading the backup...',
      'Import completed! Successfully imported 1 phrase'],
  ])('says that it reads the %s while it is read, then counts the rows it stores', async (_, path, command, reading,
    done) => {
    await emptyLibrary()
    let release
    const held = new Promise((resolve) => (release = resolve))
    files.set(path, { text: JSON.stringify({ phrases: [{ text: 'one' }] }) })
    const answer = fake.handlers.get(command)
    fake.on(command, async (args) => {
      await held
      return command === 'plugin:fs|read_sheet_rows'
        ? { rows: [['Category', 'Group', 'Title', 'Text'], ['Shop', 'A', '', 'one'], ['', '', 'note only', '']] }
        : answer(args)
    })
    offer(path)
    await open()
    await click('.import-data')
    expect(wrapper.find('.import-data').text()).toBe(reading)
    expect(wrapper.find('.import-data').attributes('disabled')).toBeDefined()
    release()
    await until(() => expect(wrapper.find('.import-data').attributes('disabled')).toBeUndefined())
    expect(wrapper.find('.import-data').text()).toBe('Import Data')
    expect(toastOf(wrapper)).toEqual([done, 'success'])
  })

  // While the open dialog shows, the program's sheet reader makes itself
  // ready; it is let go when the dialog gives no sheet to read.
  it.each([
    ['nothing picked', null, ['plugin:fs|end_warm_sheet_reader']],
    ['a backup picked', '/home/ann/b.json', ['plugin:fs|end_warm_sheet_reader', 'plugin:fs|read_backup']],
    ['a sheet picked', '/home/ann/s.xlsx', ['plugin:fs|read_sheet_rows']],
    ['a dialog that fails', 'fails', ['plugin:fs|end_warm_sheet_reader']],
  ])('the reader is started while the dialog shows: %s', async (_, path, after) => {
    if (path === 'fails') fake.on('plugin:dialog|open', () => { throw 'no display' })
    else offer(path, path?.endsWith('.json') ? JSON.stringify({ phrases: [{ text: 'one' }] }) : undefined)
    await open()
    await click('.import-data')
    const steps = fake.calls.map(([c]) => c)
      .filter((c) => c.includes('sheet_reader') || c === 'plugin:dialog|open' || /\|read_(backup|sheet_rows)$/.test(c))
    expect(steps).toEqual(['plugin:fs|warm_sheet_reader', 'plugin:dialog|open', ...after])
  })

  it.each([
    ['/home/ann/huge.json', 'plugin:fs|read_backup', 'The backup file is too large to import (over 64 MB)', 64],
  ])('%s past the cap is refused before it is read, with its own text', async (path, command, text, mb) => {
    offer(path)
    fake.on(command, ({ path: read, options }) => {
      throw `Failed to read ${read}: the file is larger than ${options.maxBytes} bytes`
    })
    await open()
    await click('.import-data')
    expect(fake.calls.filter(([c]) => c.startsWith('plugin:fs|read'))).toEqual([
      [command, { path, options: { maxBytes: mb * 1024 * 1024 } }]])
    expect(toastOf(wrapper)).toEqual([text, 'error'])
    expect(fake.calls.filter(([c]) => c.startsWith('create_'))).toEqual([])
  })

  it('a sheet without data rows creates nothing', async () => {
    const XLSX = await import('@e965/xlsx')
    const wb = XLSX.utils.book_new()
    XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet([['Category', 'Group', 'Title', 'Text'], [], ['a', 'b', 'c']]), 'S')
    offer('/home/ann/none.xlsx', new Uint8Array(XLSX.write(wb, { type: 'array', bookType: 'xlsx' })))
    await open()
    await click('.import-data')
    expect(toastOf(wrapper)).toEqual(['No valid data rows found in Excel file, please check file format', 'error'])
    expect(fake.calls.filter(([c]) => c.startsWith('create_'))).toEqual([])
  })

  it('a dialog that cannot open says so', async () => {
    fake.on('plugin:dialog|open', () => { throw 'no display' })
    await open()
    await click('.import-data')
    expect(toastOf(wrapper)).toEqual(['Import failed', 'error'])
  })

  // The import belongs to the page, not to the view: left and rejoined, the
  // view shows it running with its progress and takes no second start; its end
  // is told where the agent is; the same file again then creates nothing.
  it('left and rejoined while it runs, shows its progress, takes no second start, and doubles nothing', async () => {
    await emptyLibrary()
    const total = 2 * IMPORT_BATCH_ROWS + 200
    const backup = {
      categories: [{ id: 'c', name: 'Shop' }],
      groups: [{ id: 'g', name: 'Replies', category_id: 'c' }],
      phrases: Array.from({ length: total }, (_, i) => ({ text: `Reply ${i}`, group_id: 'g' })),
    }
    offer('/home/ann/p.json', JSON.stringify(backup))
    let release
    const held = new Promise((resolve) => (release = resolve))
    const create = fake.handlers.get('create_phrases')
    let batches = 0
    fake.on('create_phrases', async (args) => {
      if (++batches === 2) await held
      return create(args)
    })
    const elsewhere = []
    const stopRoot = useImportStore().listenToNotices((message, type) => elsewhere.push([message, type]))
    await open()
    expect(localStorage.getItem('importInProgress')).toBeNull()
    await click('.import-data')
    const shows = (view, done) => {
      const button = view.find('.import-data')
      expect(button.attributes('disabled')).toBeDefined()
      expect(button.text()).toBe(`Importing... ${done}/${total}`)
      expect(view.find('.import-progress').attributes('aria-valuenow')).toBe(String(Math.round((done / total) * 100)))
    }
    shows(wrapper, IMPORT_BATCH_ROWS)
    // A page that loads while this mark stands was cut off mid-import.
    expect(localStorage.getItem('importInProgress')).not.toBeNull()

    wrapper.unmount()
    wrapper = null
    await open()
    shows(wrapper, IMPORT_BATCH_ROWS)
    await wrapper.find('.import-data').trigger('click')
    await flushPromises()
    expect(fake.callsOf('plugin:dialog|open')).toHaveLength(1)

    // Left again: the end is told by the root window.
    wrapper.unmount()
    wrapper = null
    release()
    await until(() => expect(elsewhere.at(-1)).toEqual([`Import completed! Successfully imported ${total} phrases`, 'success']))
    expect(state.store.phrases).toHaveLength(total)
    expect(localStorage.getItem('importInProgress')).toBeNull()

    await open()
    expect(wrapper.find('.import-data').text()).toBe('Import Data')
    expect(wrapper.find('.import-progress').exists()).toBe(false)
    await click('.import-data')
    await until(() => expect(wrapper.find('.import-data').attributes('disabled')).toBeUndefined())
    expect(toastOf(wrapper)).toEqual([`Import completed! Successfully imported 0 phrases; ${total} skipped: already in the library`, 'success'])
    expect(elsewhere).toHaveLength(1) // the first import's end alone: the view showed the rest
    expect(state.store.phrases).toHaveLength(total)
    expect(state.store.groups).toHaveLength(1)
    expect(state.store.categories).toHaveLength(1)
    stopRoot()
  })

  it.each([['json'], ['xlsx']])('a %s file of many phrases reloads the categories and groups once, places the phrases from the batches and registers the hotkeys once', async (kind) => {
    await emptyLibrary()
    const texts = Array.from({ length: 40 }, (_, i) => `Reply ${i}`)
    const path = `/home/ann/many.${kind}`
    if (kind === 'json') {
      offer(path, JSON.stringify({
        categories: [{ id: 'c', name: 'Shop' }],
        groups: [{ id: 'a', name: 'A', category_id: 'c' }, { id: 'b', name: 'B', category_id: 'c' }],
        phrases: texts.map((text, i) => ({ text, group_id: i % 2 ? 'b' : 'a', hotkey: i === 3 ? 'Ctrl+3' : '' })),
      }))
    } else {
      const XLSX = await import('@e965/xlsx')
      const wb = XLSX.utils.book_new()
      const rows = [['Category', 'Group', 'Title', 'Text'], ...texts.map((text, i) => ['Shop', i % 2 ? 'B' : 'A', '', text])]
      XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet(rows), 'S')
      offer(path, new Uint8Array(XLSX.write(wb, { type: 'array', bookType: 'xlsx' })))
    }
    await open()
    const loads = () => ['get_all_categories', 'get_all_groups', 'get_all_phrases'].map((c) => fake.callsOf(c).length)
    const hotkeyRuns = () => console.log.mock.calls.filter(([line]) => line === 'Registering all phrase shortcuts...').length
    const [before, runsBefore] = [loads(), hotkeyRuns()]
    await click('.import-data')
    await until(() => expect(wrapper.find('.import-data').attributes('disabled')).toBeUndefined())
    expect(toastOf(wrapper)).toEqual(['Import completed! Successfully imported 40 phrases', 'success'])
    expect(loads().map((n, i) => n - before[i])).toEqual([1, 1, 0])
    expect(hotkeyRuns() - runsBefore).toBe(1)
    // The list as a whole reload would give it, order included.
    const placed = state.store.phrases.map((p) => p.id)
    await state.store.loadPhrases()
    expect(placed).toEqual(state.store.phrases.map((p) => p.id))
    // The category and the two groups each in one batch.
    expect(fake.callsOf('create_category')).toHaveLength(0)
    expect(fake.callsOf('create_group')).toHaveLength(0)
    expect(fake.callsOf('create_categories').map((args) => args.categories.map((c) => c.name))).toEqual([['Shop']])
    expect(fake.callsOf('create_groups').map((args) => args.groups.map((g) => g.name))).toEqual([['A', 'B']])
    // A backup is read by the native side, its phrases a batch at a time, and let go at the end.
    if (kind === 'json') {
      expect(fake.callsOf('plugin:fs|read_backup_phrases')).toEqual([{ backup: 1, start: 0, count: IMPORT_BATCH_ROWS }])
      // The phrases are created from the file's entries: their texts cross once.
      expect(fake.callsOf('create_phrases').map((args) => [args.backup, args.phrases.map((p) => p.entry)]))
        .toEqual([[1, texts.map((_, i) => i)]])
      expect(fake.callsOf('plugin:fs|close_backup')).toEqual([{ backup: 1 }])
      expect(fake.callsOf('plugin:fs|read_text_file')).toEqual([])
    }
    expect(lines()).toEqual(texts.map((text, i) => `Shop / ${i % 2 ? 'B' : 'A'} /  /  / ${text}`).sort())
  })

  it('a backup phrase of blanks only is imported as it stands', async () => {
    await emptyLibrary()
    offer('/home/ann/blank.json', JSON.stringify({ phrases: [{ text: '   ' }, { text: 'x' }] }))
    await open()
    await click('.import-data')
    expect(toastOf(wrapper)).toEqual(['Import completed! Successfully imported 2 phrases', 'success'])
    expect(state.store.phrases.map((p) => p.text).sort()).toEqual(['   ', 'x'])
  })

  it('a cancelled dialog changes nothing', async () => {
    fake.on('plugin:dialog|open', null)
    await open()
    await click('.import-data')
    expect(toastOf(wrapper)).toBeNull()
  })
})

describe('clearing', () => {
  it.each([
    [false, {}],
    [true, { user_id: ACCOUNT.id }],
  ])('signed in %s: asks first, then clears that library and starts the store again', async (signedIn, args) => {
    fake.on('check_dirty_data', false)
    await fillLibrary()
    await open({ signedIn })
    await click('.clear-data')
    const modal = wrapper.find('.confirm-panel')
    expect(modal.text()).toContain('Confirm Clear Data')
    expect(modal.text()).toContain('This action will delete all phrases and groups data')
    await click('.confirm-panel button:last-of-type')
    expect(fake.callsOf('clear_user_data')).toEqual([args])
    expect(wrapper.find('.confirm-panel').exists()).toBe(false)
    expect(toastOf(wrapper)).toEqual(['Data cleared successfully', 'success'])
    expect(fake.callsOf('get_all_phrases').length).toBeGreaterThan(0)
    if (!signedIn) {
      expect(state.store.phrases).toEqual([])
      expect(state.store.groups).toEqual([])
    }
  })

  it('cancel closes the question; a failed clear says so and keeps the library', async () => {
    await fillLibrary()
    await open()
    await click('.clear-data')
    await click('.confirm-panel button:first-of-type')
    expect(wrapper.find('.confirm-panel').exists()).toBe(false)
    expect(fake.callsOf('clear_user_data')).toEqual([])

    fake.on('clear_user_data', () => { throw 'database is locked' })
    await click('.clear-data')
    await click('.confirm-panel button:last-of-type')
    expect(wrapper.find('.confirm-panel').exists()).toBe(false)
    expect(toastOf(wrapper)).toEqual(['Failed to clear data', 'error'])
    expect(state.store.phrases).toHaveLength(3)
  })
})
