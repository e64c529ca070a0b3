// The JSON backup: its file format, its validation and its merge into a library.
import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  IMPORT_BATCH_ROWS, buildBackup, completionNotice, defaultBackupName, extensionOf, importKindOf, isWellFormedText,
  mergeImportData, mergeImportSource, importDataProblem, serializeBackup, validateImportData,
} from '../../settings/backup.js'
import backupChecks from '../../../tests/shared/backup_checks.json'
import { libraryLines, memoryStore, sampleLibrary, t } from './helpers.js'

afterEach(() => vi.restoreAllMocks())

const SETTINGS = { theme: 'system', language: 'zh-CN', alwaysOnTop: true, autostart: false, globalHotkey: 'Ctrl+K' }

function roundTrip(store) {
  return JSON.parse(serializeBackup(buildBackup(store, SETTINGS)))
}

describe('names and paths', () => {
  it('proposes a dated name without extension', () => {
    expect(defaultBackupName(new Date(2025, 2, 1, 9, 5, 2))).toBe('Pellorin-backup_20250301_090502')
    expect(defaultBackupName(new Date(2026, 11, 31, 23, 59, 59))).toBe('Pellorin-backup_20261231_235959')
  })

  it.each([
    ['/home/a/backup.JSON', 'json', 'json'],
    ['/home/a/backup.xlsx', 'xlsx', 'excel'],
    ['/home/a/old.xls', 'xls', 'excel'],
    ['/home/a.b/backup', 'b/backup', null],
    ['/home/a/backup', '/home/a/backup', null],
    ['/home/a/notes.txt', 'txt', null],
  ])('%s', (path, ext, kind) => {
    expect(extensionOf(path)).toBe(ext)
    expect(importKindOf(path)).toBe(kind)
  })
})

describe('the backup file', () => {
  it('keeps the records and settings in their key order, two spaces a level, text as it is', async () => {
    const store = await sampleLibrary()
    const text = serializeBackup(buildBackup(store, SETTINGS))
    expect(text.endsWith('}')).toBe(true)
    expect(text).toContain('谢谢您的耐心等待')
    expect(text.split('\n')[1]).toBe('  "phrases": [')
    const data = JSON.parse(text)
    expect(Object.keys(data)).toEqual(['phrases', 'groups', 'categories', 'settings'])
    expect(Object.keys(data.phrases[0])).toEqual(['id', 'user_id', 'text', 'title', 'title_color', 'group_id',
      'hotkey', 'sort_order', 'is_deleted', 'deleted_at', 'is_dirty', 'created_at', 'updated_at'])
    expect(Object.keys(data.groups[0])).toEqual(['id', 'user_id', 'name', 'color', 'category_id', 'sort_order',
      'is_deleted', 'deleted_at', 'is_dirty', 'created_at', 'updated_at'])
    expect(Object.keys(data.categories[0])).toEqual(['id', 'user_id', 'name', 'color', 'sort_order', 'is_deleted',
      'deleted_at', 'is_dirty', 'created_at', 'updated_at'])
    expect(data.settings).toEqual(SETTINGS)
    expect(data.phrases.map((p) => p.text)).toEqual(store.phrases.map((p) => p.text))
  })

  it('is a snapshot: later changes of the lists do not reach it', async () => {
    const store = await sampleLibrary()
    const backup = buildBackup(store, SETTINGS)
    store.phrases[0].text = 'changed'
    store.phrases.push({ text: 'new' })
    expect(backup.phrases).toHaveLength(4)
    expect(backup.phrases.some((p) => p.text === 'changed')).toBe(false)
  })

  it('of an empty library holds three empty lists and the settings', () => {
    const text = serializeBackup(buildBackup(memoryStore(), { ...SETTINGS, globalHotkey: '' }))
    expect(text).toContain('"phrases": [],\n  "groups": [],\n  "categories": [],')
    expect(JSON.parse(text).settings.globalHotkey).toBe('')
  })
})

describe('validateImportData', () => {
  it.each([
    [null, 'Invalid data format'],
    ['text', 'Invalid data format'],
    [[{ text: 'a' }], 'Missing required field: phrases'],
    [{}, 'Missing required field: phrases'],
    [{ phrases: {} }, 'phrases must be an array'],
    [{ phrases: [], groups: {} }, 'groups must be an array'],
    [{ phrases: [], groups: null, categories: 'x' }, 'categories must be an array'],
    [{ phrases: [{ text: 'a' }, { text: '' }] }, 'Phrase 2 is missing a valid text field'],
    [{ phrases: [{ text: 'a' }, 7] }, 'Phrase 2 is missing a valid text field'],
    [{ phrases: [{ title: 'no text' }] }, 'Phrase 1 is missing a valid text field'],
    [{ phrases: [{ text: 5 }] }, 'Phrase 1 is missing a valid text field'],
  ])('refuses %j', (data, message) => {
    expect(validateImportData(data, t)).toEqual({ valid: false, message })
  })

  it.each([
    [{ phrases: [] }],
    [{ phrases: [{ text: '   ' }], groups: null, categories: 0 }],
    [{ phrases: [{ text: 'a' }], groups: '', categories: false }],
    [{ phrases: [{ text: 'a' }], groups: [], categories: [], exported_at: '2025-01-01T00:00:00Z', version: '2.0' }],
  ])('accepts %j', (data) => {
    expect(validateImportData(data, t)).toEqual({ valid: true, message: 'Format validation passed' })
  })

  // The same cases as the native reader of a backup checks on the file's text.
  it.each(backupChecks.cases.map((c) => [c.file, c.problem]))('the file %j: %j', (file, problem) => {
    if (problem === 'not JSON') {
      expect(() => JSON.parse(file)).toThrow()
      return
    }
    expect(importDataProblem(JSON.parse(file))).toEqual(problem)
  })
})

describe('mergeImportData', () => {
  it('restores a backup into an empty library, groups of the same name kept apart by category', async () => {
    const source = await sampleLibrary()
    const target = memoryStore()
    const notify = vi.fn()
    const result = await mergeImportData(roundTrip(source), { store: target, t, notify })
    expect(result).toEqual({ successCount: 4, failCount: 0 })
    expect(libraryLines(target)).toEqual(libraryLines(source))
    expect(target.groups.filter((g) => g.name === 'General')).toHaveLength(2)
    expect(notify.mock.calls).toEqual([
      ['Creating 2 categories...', 'info'],
      ['Creating 3 groups...', 'info'],
      ['Importing 4 phrases...', 'info'],
    ])
  })

  it('adds nothing when the backup goes back into the library it came from', async () => {
    const store = await sampleLibrary()
    const before = store.calls.length
    const result = await mergeImportData(roundTrip(store), { store, t })
    expect(result).toEqual({ successCount: 0, failCount: 0, skipped: { duplicate: 4 } })
    expect(store.calls.length).toBe(before)
    expect(completionNotice(result, t)).toEqual({
      message: 'Import completed! Successfully imported 0 phrases; 4 skipped: already in the library', type: 'success' })
  })

  it('puts a group into its own category even when another category has one of that name', async () => {
    const store = memoryStore()
    await store.addCategory({ name: 'Other', color: '' })
    await store.addGroup({ name: 'General', color: '', category_id: store.categories[0].id })
    const data = {
      categories: [{ id: 'fc', name: 'Mine' }],
      groups: [{ id: 'fg', name: 'General', color: '#111111', category_id: 'fc' }],
      phrases: [{ text: 'hi', group_id: 'fg' }],
    }
    await mergeImportData(data, { store, t })
    const mine = store.categories.find((c) => c.name === 'Mine')
    const group = store.groups.find((g) => g.category_id === mine.id)
    expect(group).toMatchObject({ name: 'General', color: '#111111' })
    expect(store.phrases).toMatchObject([{ text: 'hi', group_id: group.id }])
  })

  it('gathers phrases without groups into one group for imported phrases', async () => {
    const store = memoryStore()
    const data = { phrases: [{ text: 'a', title: '', hotkey: '' }, { text: 'b', title: 'B', title_color: '#EF4444' }] }
    expect(await mergeImportData(data, { store, t })).toEqual({ successCount: 2, failCount: 0 })
    await mergeImportData({ phrases: [{ text: 'c' }] }, { store, t })
    expect(store.groups).toMatchObject([{ name: 'Imported Phrases', color: '#3B82F6', category_id: null }])
    expect(store.phrases).toMatchObject([
      { text: 'a', title: null, hotkey: null, title_color: null },
      { text: 'b', title: 'B', title_color: '#EF4444' },
      { text: 'c' },
    ])
  })

  it('creates the categories and groups of a file without phrases, and no fallback group', async () => {
    const store = memoryStore()
    const data = { phrases: [], categories: [{ id: 1, name: 'C' }], groups: [{ id: 2, name: 'G', category_id: 1 }] }
    expect(await mergeImportData(data, { store, t })).toEqual({ successCount: 0, failCount: 0 })
    expect(store.groups.map((g) => g.name)).toEqual(['G'])
  })

  it('sends a phrase of an unknown group to the first group, and counts it failed when there is none', async () => {
    const data = { groups: [{ id: 'g1', name: 'Only' }], phrases: [{ text: 'x', group_id: 'nowhere' }] }
    const store = memoryStore()
    await store.addGroup({ name: 'Alpha', color: '' })
    await mergeImportData(data, { store, t })
    expect(store.phrases).toMatchObject([{ text: 'x', group_id: store.groups.find((g) => g.name === 'Alpha').id }])

    const empty = memoryStore({ fail: { group: () => true } })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    expect(await mergeImportData(data, { store: empty, t })).toEqual({ successCount: 0, failCount: 1 })
  })

  it('takes the first group as the reloaded list orders it, a group made by this import included', async () => {
    const store = memoryStore()
    await store.addGroup({ name: 'Zed', color: '' })
    const data = { groups: [{ id: 'g1', name: 'Alpha' }], phrases: [{ text: 'x', group_id: 'nowhere' }] }
    await mergeImportData(data, { store, t })
    expect(store.groups.map((g) => g.name)).toEqual(['Alpha', 'Zed'])
    expect(store.phrases).toMatchObject([{ text: 'x', group_id: store.groups[0].id }])
  })

  it('skips a second phrase of the same text in the same group', async () => {
    const store = memoryStore()
    const data = { phrases: [{ text: 'same' }, { text: 'same' }, { text: 'same ' }] }
    expect(await mergeImportData(data, { store, t })).toEqual({ successCount: 2, failCount: 0, skipped: { duplicate: 1 } })
  })

  it('merges categories without a name into one', async () => {
    const store = memoryStore()
    const data = {
      categories: [{ id: 1 }, { id: 2, name: '' }],
      groups: [{ id: 3, category_id: 1 }, { id: 4, category_id: 2 }],
      phrases: [{ text: 'p', group_id: 4 }],
    }
    await mergeImportData(data, { store, t })
    expect(store.categories.map((c) => c.name)).toEqual(['Unnamed Category'])
    expect(store.groups).toMatchObject([{ name: 'Unnamed Group', category_id: store.categories[0].id }])
  })

  it('goes on past a failed category or group', async () => {
    const store = memoryStore({ fail: { category: (n) => n === 'Bad', group: (n) => n === 'Broken' } })
    await store.addGroup({ name: 'First', color: '' })
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const data = {
      categories: [{ id: 'c1', name: 'Bad' }],
      groups: [{ id: 'g1', name: 'Orphan', category_id: 'c1' }, { id: 'g2', name: 'Broken' }],
      phrases: [{ text: 'to orphan', group_id: 'g1' }, { text: 'to first', group_id: 'g2' }],
    }
    expect(await mergeImportData(data, { store, t })).toEqual({ successCount: 2, failCount: 0 })
    expect(store.groups.find((g) => g.name === 'Orphan').category_id).toBeNull()
    expect(store.phrases.find((p) => p.text === 'to first').group_id).toBe(store.groups.find((g) => g.name === 'First').id)
    // The console names the entry by its position, never by its content.
    expect(error.mock.calls.map((c) => c[0])).toEqual(['Failed to import category 1:', 'Failed to import group 2:'])
  })

  it('creates the missing categories and groups in batches, each name once, merged as one by one would', async () => {
    const store = memoryStore()
    await store.addCategory({ name: 'Sales', color: '' })
    await store.addGroup({ name: 'General', color: '', category_id: store.categories[0].id })
    const many = IMPORT_BATCH_ROWS + 100
    const data = {
      categories: [{ id: 'c1', name: 'Sales' }, { id: 'c2', name: 'New' }, { id: 'c3' }, { id: 'c4', name: '' },
        { id: 'c5', name: 'New', color: '#222222' }],
      groups: [
        { id: 'g1', name: 'General', category_id: 'c1' }, // found in the library
        { id: 'g2', name: 'General', category_id: 'c5' }, // a group of that name in another category
        { id: 'g3', name: 'Twice', category_id: 'c2' },
        { id: 'g4', name: 'Twice', category_id: 'c5', color: '#333333' }, // c2 and c5 are one category
        { id: 'g5', name: 'Loose' },
        ...Array.from({ length: many }, (_, i) => ({ id: `m${i}`, name: `G${i}`, category_id: 'c3' })),
      ],
      phrases: [
        { text: 'a', group_id: 'g1' }, { text: 'b', group_id: 'g2' }, { text: 'c', group_id: 'g4' },
        { text: 'd', group_id: 'g5' }, { text: 'e', group_id: `m${many - 1}` },
      ],
    }
    expect(await mergeImportData(data, { store, t })).toEqual({ successCount: 5, failCount: 0 })
    expect(store.calls.filter(([c]) => c === 'addCategories' || c === 'addGroups')).toEqual([
      ['addCategories', 2], ['addGroups', IMPORT_BATCH_ROWS], ['addGroups', 103]])
    expect(store.categories.map((c) => c.name)).toEqual(['New', 'Sales', 'Unnamed Category'])
    expect(store.groups).toHaveLength(1 + 3 + many)
    expect(libraryLines(store)).toEqual([
      'New / General /  / b /  / ', 'New / Twice /  / c /  / ', 'Sales / General /  / a /  / ',
      `Unnamed Category / G${many - 1} /  / e /  / `, ' / Loose /  / d /  / ',
    ].sort())
    // The first entry of a name gives its colour, as when each was created in turn.
    expect(store.groups.find((g) => g.name === 'Twice').color).toBe('')
    // Imported again, nothing is created.
    store.calls.length = 0
    expect(await mergeImportData(data, { store, t })).toEqual({ successCount: 0, failCount: 0, skipped: { duplicate: 5 } })
    expect(store.calls.filter(([c]) => c.startsWith('add'))).toEqual([])
  })

  it('fails alone a category or group whose name the library cannot take, the rest of its batch made', async () => {
    const store = memoryStore()
    const sent = []
    const addGroups = store.addGroups
    store.addGroups = (rows) => {
      sent.push(...rows.map((r) => r.name))
      return addGroups(rows)
    }
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const data = {
      categories: [{ id: 'c1', name: 'Bad \ud800' }, { id: 'c2', name: 'Good' }],
      groups: [{ id: 'g1', name: 'A', category_id: 'c2' }, { id: 'g2', name: 'B \udc00', category_id: 'c2' },
        { id: 'g3', name: 'C', category_id: 'c1' }],
      phrases: [{ text: 'a', group_id: 'g1' }, { text: 'b', group_id: 'g2' }, { text: 'c', group_id: 'g3' }],
    }
    expect(await mergeImportData(data, { store, t })).toMatchObject({ successCount: 3, failCount: 0 })
    expect(store.categories.map((c) => c.name)).toEqual(['Good'])
    expect(sent).toEqual(['A', 'C'])
    expect(libraryLines(store)).toEqual(['Good / A /  / a /  / ', 'Good / A /  / b /  / ', ' / C /  / c /  / '].sort())
    expect(error.mock.calls).toEqual([['Failed to import category 1:', 'the name holds a lone surrogate'],
      ['Failed to import group 2:', 'the name holds a lone surrogate']])
  })

  it('rejects when the group for imported phrases cannot be made', async () => {
    const store = memoryStore({ fail: { group: () => true } })
    await expect(mergeImportData({ phrases: [{ text: 'a' }] }, { store, t })).rejects.toBe('database is locked')
  })

  it('reports an import in which every phrase failed as an error', async () => {
    const store = memoryStore({ fail: { phrase: () => true } })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const result = await mergeImportData({ phrases: [{ text: 'a' }, { text: 'b' }] }, { store, t })
    expect(result).toEqual({ successCount: 0, failCount: 2 })
    expect(completionNotice(result, t)).toEqual({
      message: 'Import completed! Successfully imported 0 phrases, failed 2', type: 'error' })
  })

  it('sends its phrases in batches and reports its progress batch by batch', async () => {
    const progress = vi.fn()
    const store = memoryStore()
    const phrases = Array.from({ length: 2 * IMPORT_BATCH_ROWS + 200 }, (_, i) => ({ text: `p${i}` }))
    const total = phrases.length
    expect(await mergeImportData({ phrases }, { store, t, progress })).toEqual({ successCount: total, failCount: 0 })
    expect(store.calls.filter(([c]) => c === 'addPhrases')).toEqual([
      ['addPhrases', IMPORT_BATCH_ROWS], ['addPhrases', IMPORT_BATCH_ROWS], ['addPhrases', 200]])
    expect(progress.mock.calls).toEqual([[0, total], [IMPORT_BATCH_ROWS, total], [2 * IMPORT_BATCH_ROWS, total],
      [total, total]])
    expect(store.phrases).toHaveLength(total)
  })

  // The next rows are read and merged while a batch is stored, and the next
  // batch is sent before the one ahead of it is answered (the library stores
  // them in the order sent), but never more than two at once.
  it('merges and sends the next batch while one is stored, two batches at most', async () => {
    const store = memoryStore()
    const add = store.addPhrases
    const held = []
    let storing = 0
    let most = 0
    store.addPhrases = async (list) => {
      most = Math.max(most, ++storing)
      await new Promise((resolve) => held.push(resolve))
      const answers = await add(list)
      storing--
      return answers
    }
    const phrases = Array.from({ length: 3 * IMPORT_BATCH_ROWS }, (_, i) => ({ text: `p${i}` }))
    const reads = []
    const merged = mergeImportSource({
      categories: [], groups: [], phraseCount: phrases.length,
      readPhrases: async (start, count) => {
        reads.push(start)
        return phrases.slice(start, start + count)
      },
    }, { store, t })
    await vi.waitFor(() => expect(held).toHaveLength(2))
    // Two batches are out: the third is read and merged and waits for the first.
    await vi.waitFor(() => expect(reads).toEqual([0, IMPORT_BATCH_ROWS, 2 * IMPORT_BATCH_ROWS]))
    expect(held).toHaveLength(2)
    for (let n = 0; n < 3; n++) {
      await vi.waitFor(() => expect(held[n]).toBeDefined())
      held[n]()
    }
    expect(await merged).toEqual({ successCount: phrases.length, failCount: 0 })
    expect(most).toBe(2)
    expect(store.phrases.map((p) => p.text)).toEqual(phrases.map((p) => p.text))
  })

  // A row of a text that the batch being stored holds for the same group
  // waits for that batch's answer: a duplicate when the first was stored,
  // created when it was refused.
  it.each([
    ['stored', false, { successCount: IMPORT_BATCH_ROWS, failCount: 0, skipped: { duplicate: 1 } }, 1],
    ['refused', true, { successCount: IMPORT_BATCH_ROWS, failCount: 1 }, 1],
  ])('a text of the batch being stored, the first %s', async (_, refuse, result, same) => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    let n = 0
    const store = memoryStore({ fail: { phrase: (text) => text === 'same' && refuse && ++n === 1 } })
    const phrases = [{ text: 'same' }, ...Array.from({ length: IMPORT_BATCH_ROWS - 1 }, (_, i) => ({ text: `p${i}` })),
      { text: 'same' }]
    expect(await mergeImportData({ phrases }, { store, t })).toEqual(result)
    expect(store.phrases.filter((p) => p.text === 'same')).toHaveLength(same)
  })

  // A row waiting in the batch is not yet a duplicate: when it fails, the next
  // row of the same text in the same group is created, as with one add a row.
  it.each([
    ['the first stored', () => false, { successCount: 1, failCount: 0, skipped: { duplicate: 1 } }, ['same']],
    ['the first refused', (text, n) => n === 1, { successCount: 1, failCount: 1 }, ['same']],
    ['both refused', () => true, { successCount: 0, failCount: 2 }, []],
  ])('a text twice in one group, %s', async (_, refuse, result, stored) => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    let n = 0
    const store = memoryStore({ fail: { phrase: (text) => text === 'same' && refuse(text, ++n) } })
    const data = { phrases: [{ text: 'same' }, { text: 'other' }, { text: 'same' }] }
    const expected = { ...result, successCount: result.successCount + 1 }
    expect(await mergeImportData(data, { store, t })).toEqual(expected)
    expect(store.phrases.map((p) => p.text).filter((x) => x === 'same')).toEqual(stored)
  })

  it('counts every row of a batch that fails as a whole as failed, and goes on with the next batch', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const store = memoryStore()
    const add = store.addPhrases
    let batches = 0
    store.addPhrases = async (list) => {
      if (++batches === 1) throw 'disk I/O error'
      return add(list)
    }
    const phrases = Array.from({ length: IMPORT_BATCH_ROWS + 3 }, (_, i) => ({ text: `p${i}` }))
    expect(await mergeImportData({ phrases }, { store, t })).toEqual({ successCount: 3, failCount: IMPORT_BATCH_ROWS })
  })

  // A row that the library cannot store fails alone, whichever of its texts
  // is bad; the rest of its batch is stored as the file has it.
  it.each([
    ['a lone leading surrogate ending the text', { text: 'order \uD83D' }],
    ['a lone trailing surrogate', { text: '\uDE00 thanks' }],
    ['a pair in the wrong order', { text: 'a\uDE00\uD83Db' }],
    ['a lone surrogate in the title', { text: 'fine', title: 'T\uD800' }],
    ['a lone surrogate in the hotkey', { text: 'fine too', hotkey: 'Ctrl+\uDFFF' }],
  ])('2,500 rows with one of %s: 2,499 stored, 1 failed', async (_, bad) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const store = memoryStore()
    const phrases = Array.from({ length: 2500 }, (_, i) => ({ text: `Reply ${i} 😀` }))
    phrases[1234] = bad
    const result = await mergeImportData({ phrases }, { store, t })
    expect(result).toEqual({ successCount: 2499, failCount: 1 })
    expect(store.phrases).toHaveLength(2499)
    expect(store.phrases.some((p) => p.text === bad.text)).toBe(false)
    expect(store.phrases.find((p) => p.text === 'Reply 1235 😀')).toBeDefined()
    expect(error.mock.calls.map((c) => c[0])).toEqual(['Failed to import phrase 1235:'])
  })
})

describe('isWellFormedText', () => {
  it.each([
    ['', true], ['plain', true], ['😀 emoji pair', true], ['中文 עברית', true], ['\uFFFF\uE000', true],
    ['\uD83D', false], ['\uDE00', false], ['x\uD83D\uD83D\uDE00', false], ['\uDE00\uD83D', false],
    ['end \uDBFF', false], ['\uD800\uDC00\uDC00', false],
  ])('%j: %s', (text, expected) => {
    expect(text.isWellFormed()).toBe(expected)
    // The walk that stands in where the engine has no isWellFormed.
    expect(isWellFormedText(text, { native: null })).toBe(expected)
  })
})

describe('completionNotice', () => {
  it.each([
    [{ successCount: 3, failCount: 0 }, true, 'Import completed! Successfully imported 3 phrases', 'success'],
    [{ successCount: 3, failCount: 1 }, true, 'Import completed! Successfully imported 3 phrases, failed 1', 'success'],
    [{ successCount: 0, failCount: 0 }, false, 'Import completed! Successfully imported 0 phrases', 'error'],
    [{ successCount: 0, failCount: 4 }, false, 'Import completed! Successfully imported 0 phrases, failed 4', 'error'],
    [{ successCount: 2, failCount: 1, skipped: { noText: 3 } }, false,
      'Import completed! Successfully imported 2 phrases, failed 1; 3 rows skipped: no text', 'success'],
    [{ successCount: 0, failCount: 0, skipped: { duplicate: 5 } }, true,
      'Import completed! Successfully imported 0 phrases; 5 skipped: already in the library', 'success'],
  ])('%j', (result, successWhenNothingFailed, message, type) => {
    expect(completionNotice(result, t, { successWhenNothingFailed })).toEqual({ message, type })
  })
})
