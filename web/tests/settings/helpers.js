// Shared pieces of the settings tests: an in-memory library that behaves like
// the store's add and load operations (each add reloads its list, except in a
// batch, where it only answers the new row), and the English texts the backup
// code looks up.

import { withCreatedPhrases } from '../../shell/stores/app/library.js'

export const EN = {
  'settings.validation.invalidFormat': 'Invalid data format',
  'settings.validation.missingField': 'Missing required field: {field}',
  'settings.validation.phrasesArrayRequired': 'phrases must be an array',
  'settings.validation.groupsArrayRequired': 'groups must be an array',
  'settings.validation.categoriesArrayRequired': 'categories must be an array',
  'settings.validation.phraseTextMissing': 'Phrase {index} is missing a valid text field',
  'settings.validation.formatValid': 'Format validation passed',
  'settings.validation.unnamedCategory': 'Unnamed Category',
  'settings.validation.unnamedGroup': 'Unnamed Group',
  'settings.validation.importedPhrases': 'Imported Phrases',
  'settings.exportSettings.phrasesSheetName': 'Phrases Data',
  'toast.excelHeaders.primaryCategory': 'Category',
  'toast.excelHeaders.secondaryCategory': 'Group',
  'toast.excelHeaders.phraseTitle': 'Title',
  'toast.excelHeaders.phraseContent': 'Text',
  'toast.parsingVondrelData': 'Parsing vondrel data...',
  'toast.noValidDataRows': 'No valid data rows found in Excel file, please check file format',
  'toast.creatingCategories': 'Creating {count} categories...',
  'toast.creatingGroups': 'Creating {count} groups...',
  'toast.importingPhrases': 'Importing {count} phrases...',
  'toast.importComplete': 'Import completed! Successfully imported {successCount} phrases{failMessage}',
  'toast.importFailMessage': ', failed {failCount}',
  'toast.importSkipped.noText': '; {count} rows skipped: no text',
  'toast.importSkipped.duplicate': '; {count} skipped: already in the library',
}

export function t(key, params = {}) {
  const text = EN[key] ?? key
  return text.replace(/\{(\w+)\}/g, (_, name) => String(params[name] ?? ''))
}

let counter = 0
const nextId = (kind) => `${kind}-${++counter}`
const now = () => new Date(Date.UTC(2025, 2, 1, 9, 0, counter)).toISOString()

const byOrderThenName = (a, b) => a.sort_order - b.sort_order || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0)

async function batchOf(list, key, add) {
  const answers = []
  for (const row of list) {
    try {
      answers.push({ [key]: await add(row) })
    } catch (error) {
      answers.push({ error: String(error) })
    }
  }
  return answers
}

// fail: { category: name => bool, group: name => bool, phrase: text => bool }
export function memoryStore({ user = 'guest', fail = {} } = {}) {
  const db = { categories: [], groups: [], phrases: [] }
  const store = {
    categories: [],
    groups: [],
    phrases: [],
    db,
    calls: [],
    async loadCategories() {
      store.categories = db.categories.map((c) => ({ ...c })).sort(byOrderThenName)
    },
    async loadGroups() {
      store.groups = db.groups.map((g) => ({ ...g })).sort(byOrderThenName)
    },
    async loadPhrases() {
      store.phrases = db.phrases
        .map((p) => ({ ...p }))
        .sort((a, b) => (a.group_id < b.group_id ? -1 : a.group_id > b.group_id ? 1 : a.sort_order - b.sort_order))
    },
    async addCategory({ name, color }, { batch = false } = {}) {
      store.calls.push(['addCategory', name])
      if (fail.category?.(name)) throw 'database is locked'
      const time = now()
      const row = { id: nextId('c'), user_id: user, name, color: color || '', sort_order: 0, is_deleted: 0,
        deleted_at: null, is_dirty: 1, created_at: time, updated_at: time }
      db.categories.push(row)
      if (!batch) await store.loadCategories()
      return { ...row }
    },
    async addGroup({ name, color, category_id }, { batch = false } = {}) {
      store.calls.push(['addGroup', name])
      if (fail.group?.(name)) throw 'database is locked'
      const time = now()
      const row = { id: nextId('g'), user_id: user, name, color: color || '', category_id: category_id || null,
        sort_order: 0, is_deleted: 0, deleted_at: null, is_dirty: 1, created_at: time, updated_at: time }
      db.groups.push(row)
      if (!batch) await store.loadGroups()
      return { ...row }
    },
    // Batches of categories and groups: one entry per row, each row as the
    // single add takes it.
    async addCategories(list) {
      store.calls.push(['addCategories', list.length])
      return batchOf(list, 'category', (row) => store.addCategory(row, { batch: true }))
    },
    async addGroups(list) {
      store.calls.push(['addGroups', list.length])
      return batchOf(list, 'group', (row) => store.addGroup(row, { batch: true }))
    },
    async addPhrase({ text, title, title_color, group_id, hotkey }, { batch = false } = {}) {
      store.calls.push(['addPhrase', text])
      if (fail.phrase?.(text)) throw 'FOREIGN KEY constraint failed'
      const time = now()
      const order = db.phrases.filter((p) => p.group_id === group_id).length
      const row = { id: nextId('p'), user_id: user, text, title: title ?? null, title_color: title_color ?? null,
        group_id, hotkey: hotkey ?? null, sort_order: order, is_deleted: 0, deleted_at: null, is_dirty: 1,
        created_at: time, updated_at: time }
      db.phrases.push(row)
      if (!batch) {
        await store.loadPhrases()
        await store.registerAllPhraseShortcuts()
      }
      return { ...row }
    },
    // The batch: one entry per row; a row that the add refuses fails alone.
    // A text with a lone surrogate has no UTF-8 form: the bridge refuses the
    // whole call for it, as the real one does.
    async addPhrases(list) {
      store.calls.push(['addPhrases', list.length])
      const texts = list.flatMap((p) => [p.text, p.title, p.title_color, p.hotkey])
      if (texts.some((text) => typeof text === 'string' && !text.isWellFormed())) {
        throw 'invalid call: unescaped lone surrogate'
      }
      const answers = []
      for (const phrase of list) {
        try {
          answers.push({ phrase: await store.addPhrase(phrase, { batch: true }) })
        } catch (error) {
          answers.push({ error: String(error) })
        }
      }
      return answers
    },
    placeCreatedPhrases(records) {
      store.calls.push(['placeCreatedPhrases', records.length])
      store.phrases = withCreatedPhrases(store.phrases, records)
    },
    async registerAllPhraseShortcuts() {
      store.calls.push(['registerAllPhraseShortcuts'])
    },
  }
  return store
}

// The library as names and texts, independent of identifiers: one line per
// phrase, "category / group / title / text", sorted.
export function libraryLines(store) {
  return store.phrases
    .map((p) => {
      const g = store.groups.find((x) => x.id === p.group_id)
      const c = g && store.categories.find((x) => x.id === g.category_id)
      return [c?.name ?? '', g?.name ?? '', p.title ?? '', p.text, p.title_color ?? '', p.hotkey ?? ''].join(' / ')
    })
    .sort()
}

// A small library: two categories that each hold a group "General".
export async function sampleLibrary(store = memoryStore()) {
  await store.addCategory({ name: 'Sales', color: '#EF4444' })
  await store.addCategory({ name: 'Support', color: '' })
  const [sales, support] = ['Sales', 'Support'].map((n) => store.categories.find((c) => c.name === n).id)
  await store.addGroup({ name: 'General', color: '#10B981', category_id: sales })
  await store.addGroup({ name: 'General', color: '#F59E0B', category_id: support })
  await store.addGroup({ name: 'Loose', color: '', category_id: null })
  const general = (cat) => store.groups.find((g) => g.name === 'General' && g.category_id === cat).id
  await store.addPhrase({ text: 'Hello, how can I help?', title: 'Greeting', title_color: '#EF4444', group_id: general(sales), hotkey: 'Ctrl+1' })
  await store.addPhrase({ text: '谢谢您的耐心等待', title: null, group_id: general(support) })
  await store.addPhrase({ text: 'Line one\nLine two', title: 'Two lines', group_id: general(support) })
  await store.addPhrase({ text: 'No category', title: null, group_id: store.groups.find((g) => g.name === 'Loose').id })
  return store
}
