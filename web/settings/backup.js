// The library backup: the JSON backup file (the three lists and five view
// settings), its validation, and the merge of a backup or a four-column sheet
// into the library through the store's add operations. Everything here is
// plain logic: the store, the translator and the notices are handed in, so
// the rules are tested without a DOM.

export const EXPORT_FILTERS = [
  { name: 'Excel Files', extensions: ['xlsx'] },
  { name: 'JSON Files', extensions: ['json'] },
]

export const IMPORT_FILTERS = [
  { name: 'Excel Files', extensions: ['xls', 'xlsx'] },
  { name: 'JSON Files', extensions: ['json'] },
]

export const FALLBACK_GROUP_COLOR = '#3B82F6'

const PHRASE_KEYS = ['id', 'user_id', 'text', 'title', 'title_color', 'group_id', 'hotkey', 'sort_order',
  'is_deleted', 'deleted_at', 'is_dirty', 'created_at', 'updated_at']
const GROUP_KEYS = ['id', 'user_id', 'name', 'color', 'category_id', 'sort_order', 'is_deleted', 'deleted_at',
  'is_dirty', 'created_at', 'updated_at']
const CATEGORY_KEYS = ['id', 'user_id', 'name', 'color', 'sort_order', 'is_deleted', 'deleted_at', 'is_dirty',
  'created_at', 'updated_at']

function pick(record, keys) {
  const out = {}
  for (const key of keys) out[key] = record?.[key] ?? null
  return out
}

function two(n) {
  return String(n).padStart(2, '0')
}

// "Pellorin-backup_20250301_090502" for 1 March 2025, 09:05:02 local time; no extension.
export function defaultBackupName(now = new Date()) {
  const date = `${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}`
  const time = `${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}`
  return `Pellorin-backup_${date}_${time}`
}

// The text after the last "." of the lower-cased path; the whole path when it has none.
export function extensionOf(path) {
  const lower = String(path).toLowerCase()
  const dot = lower.lastIndexOf('.')
  return dot < 0 ? lower : lower.slice(dot + 1)
}

// Which importer reads the path: "json", "excel", or null for any other file.
export function importKindOf(path) {
  const lower = String(path).toLowerCase()
  if (lower.endsWith('.json')) return 'json'
  if (lower.endsWith('.xls') || lower.endsWith('.xlsx')) return 'excel'
  return null
}

// A snapshot of the library as the store holds it now, with the view's five
// settings; later changes of the lists do not reach it.
export function buildBackup({ phrases, groups, categories }, settings) {
  return {
    phrases: (phrases ?? []).map((p) => pick(p, PHRASE_KEYS)),
    groups: (groups ?? []).map((g) => pick(g, GROUP_KEYS)),
    categories: (categories ?? []).map((c) => pick(c, CATEGORY_KEYS)),
    settings: {
      theme: settings.theme,
      language: settings.language,
      alwaysOnTop: Boolean(settings.alwaysOnTop),
      autostart: Boolean(settings.autostart),
      globalHotkey: settings.globalHotkey ?? '',
    },
  }
}

// Two spaces a level, characters beyond ASCII as they are, no final line break.
export function serializeBackup(backup) {
  return JSON.stringify(backup, null, 2)
}

function isObject(value) {
  return value !== null && typeof value === 'object'
}

// The first check the parsed file fails, in order, as { key, index } (index:
// the 1-based position of the first phrase without a text), or null when it
// passes. The native reader of a backup makes the same checks on the file's
// text (tests/shared/backup_checks.json holds the cases of both).
export function importDataProblem(data) {
  if (!isObject(data)) return { key: 'invalidFormat' }
  if (Array.isArray(data) || !Object.hasOwn(data, 'phrases')) return { key: 'missingField' }
  if (!Array.isArray(data.phrases)) return { key: 'phrasesArrayRequired' }
  // null, false, 0 and "" stand for "none"; anything else must be a list.
  if (data.groups && !Array.isArray(data.groups)) return { key: 'groupsArrayRequired' }
  if (data.categories && !Array.isArray(data.categories)) return { key: 'categoriesArrayRequired' }
  const bad = data.phrases.findIndex((p) => !isObject(p) || typeof p.text !== 'string' || p.text === '')
  if (bad >= 0) return { key: 'phraseTextMissing', index: bad + 1 }
  return null
}

// The answer of the validation for a problem as importDataProblem gives it;
// the message is already translated.
export function importProblemResult(problem, t) {
  if (!problem) return { valid: true, message: t('settings.validation.formatValid') }
  const key = `settings.validation.${problem.key}`
  if (problem.key === 'missingField') return { valid: false, message: t(key, { field: 'phrases' }) }
  if (problem.key === 'phraseTextMissing') return { valid: false, message: t(key, { index: problem.index }) }
  return { valid: false, message: t(key) }
}

// The first failing test decides; the message is already translated.
export function validateImportData(data, t) {
  return importProblemResult(importDataProblem(data), t)
}

function textOrEmpty(value) {
  return typeof value === 'string' ? value : ''
}

function nullIfEmpty(value) {
  return value === undefined || value === null || value === '' ? null : value
}

// A group's category as the library keeps it: none is null, whatever the row says.
function categoryOf(group) {
  return group?.category_id || null
}

function groupKey(name, categoryId) {
  return `${categoryId || ''}\u0000${name}`
}

// Text order as the library's lists are sorted by the native side: by code
// point, as SQLite compares UTF-8 text.
function compareText(a, b) {
  const x = String(a ?? '')
  const y = String(b ?? '')
  let i = 0
  let j = 0
  while (i < x.length && j < y.length) {
    const cx = x.codePointAt(i)
    const cy = y.codePointAt(j)
    if (cx !== cy) return cx - cy
    i += cx > 0xffff ? 2 : 1
    j += cy > 0xffff ? 2 : 1
  }
  return (x.length - i) - (y.length - j)
}

function byOrderThenName(a, b) {
  return (a.sort_order ?? 0) - (b.sort_order ?? 0) || compareText(a.name, b.name)
}

// Puts a new row where the reloaded list would hold it: after every row that
// sorts before it or equal to it.
function insertSorted(list, row) {
  let at = list.length
  while (at > 0 && byOrderThenName(list[at - 1], row) > 0) at--
  list.splice(at, 0, row)
}

function phraseKey(groupId, text) {
  return `${groupId}\u0000${text}`
}

// An import's categories and groups, and a backup's phrases, go to the library
// in batches of this many rows: one command and one transaction each, so that
// the page crosses the bridge once per batch.
export const IMPORT_BATCH_ROWS = 2000
// A sheet's rows are all in the page once it has been read, so its phrases go
// in larger batches: each transaction's commit writes the journal and waits
// for the disk, which for 20,000 rows in batches of 2,000 cost about a tenth
// of the import.
export const SHEET_BATCH_ROWS = 5000
// Batches sent ahead of the answer to the one before (see send()).
const BATCHES_IN_FLIGHT = 2

// The library as an import sees it: the store's lists when the import began,
// with each category and group that the import created added where the
// reloaded list would hold it, and the phrases known by group and text. The
// adds run as a batch (no reload, no hotkey run after each); phrases wait in a
// queue that flush() sends as one batch. finish() reloads the categories and
// groups once, puts the created phrases in the phrase list from the batches'
// answers (the rows as stored: fetching the whole list again would send them
// a second time) and registers the phrase hotkeys once, so a large file costs
// a command per batch of rows, not a whole list per row.
// placed: a set that receives the id of each group that a created phrase went
// to, or nothing. backup: the number of the open backup whose phrase entries
// the queued phrases are (queuePhrase's `entry`), or null: its batches then
// name the entries in place of sending their texts back.
function importLibrary(store, placed = new Set(), { backup = null } = {}) {
  const lists = {
    categories: [...(store.categories ?? [])],
    groups: [...(store.groups ?? [])],
  }
  // The first category of each name and the first group of each name and
  // category, in list order.
  const categoryIndex = new Map()
  for (const c of lists.categories) if (!categoryIndex.has(c.name)) categoryIndex.set(c.name, c)
  const groupIndex = new Map()
  for (const g of lists.groups) {
    const key = groupKey(g.name, categoryOf(g))
    if (!groupIndex.has(key)) groupIndex.set(key, g)
  }
  // Resolves items to ids: found ones at once, the others created once per
  // key in batches of IMPORT_BATCH_ROWS. add(rows) answers one entry per row,
  // { [kind]: record } or { error }; keep(record) takes each created record
  // into the lists, and sorted() puts them in list order once a batch is in.
  async function ensure(items, keyOf, find, rowOf, add, kind, keep, sorted) {
    const ids = new Array(items.length).fill(null)
    const pending = new Map() // key -> { row, at: [item positions] }
    items.forEach((item, i) => {
      const found = find(item)
      if (found) {
        ids[i] = found.id
        return
      }
      const key = keyOf(item)
      if (!pending.has(key)) pending.set(key, { row: rowOf(item), at: [] })
      pending.get(key).at.push(i)
    })
    const waiting = [...pending.values()]
    for (let start = 0; start < waiting.length; start += IMPORT_BATCH_ROWS) {
      const batch = waiting.slice(start, start + IMPORT_BATCH_ROWS)
      touched = true
      // A row the library cannot take fails alone and is not sent: the
      // bridge would refuse the whole call for it.
      const answers = batch.map((p) => {
        const bad = Object.entries(p.row).find(([, v]) => typeof v === 'string' && !isWellFormedText(v))
        return bad ? { error: `the ${bad[0]} holds a lone surrogate` } : null
      })
      const sent = batch.filter((_, j) => answers[j] === null)
      if (sent.length > 0) {
        let created
        try {
          created = await add(sent.map((p) => p.row))
        } catch (e) {
          created = sent.map(() => ({ error: errorText(e) }))
        }
        let next = 0
        answers.forEach((answer, j) => {
          if (answer === null) answers[j] = created?.[next++] ?? null
        })
      }
      batch.forEach((p, j) => {
        const created = answers?.[j]?.[kind]
        if (created && typeof created === 'object') {
          keep(created)
          for (const i of p.at) ids[i] = created.id
        } else {
          const why = answers?.[j]?.error ?? `the new ${kind} is not in the list`
          for (const i of p.at) console.error(`Failed to import ${items[i].label}:`, why)
        }
      })
      sorted()
    }
    return ids
  }
  const phrases = new Set((store.phrases ?? []).map((p) => phraseKey(p.group_id, p.text)))
  const queued = [] // { phrase, label, key }
  const queuedKeys = new Set()
  const created = [] // the stored records, in the order they were made
  let touched = false
  let phrasesAdded = false
  const inflight = [] // the batches sent and not yet answered, oldest first: { keys, done }
  // Waits until fewer than `below` batches are out (by default: none).
  async function settle(below = 1) {
    while (inflight.length >= below) await inflight[0].done
  }
  return {
    lists,
    hasPhrase: (groupId, text) => phrases.has(phraseKey(groupId, text)),
    // Whether a phrase of that text waits for that group, in the queue or in
    // a batch sent and not yet answered.
    isQueued: (groupId, text) => {
      const key = phraseKey(groupId, text)
      return queuedKeys.has(key) || inflight.some((batch) => batch.keys.has(key))
    },
    queued: () => queued.length,
    // The fallback group, alone: its failure rejects.
    async addGroup(group) {
      touched = true
      const created = await store.addGroup(group, { batch: true })
      if (created && typeof created === 'object') {
        insertSorted(lists.groups, created)
        if (!groupIndex.has(groupKey(created.name, categoryOf(created)))) {
          groupIndex.set(groupKey(created.name, categoryOf(created)), created)
        }
      }
    },
    findCategory: (name) => categoryIndex.get(name),
    findGroup: (name, categoryId) => groupIndex.get(groupKey(name, categoryId)),
    // items: [{ name, color, label }] in order. Answers the id of each item's
    // category: the first of that name in the library, else one created for
    // the first item of that name (in batches, one command each), else null
    // when its creation failed (written to the console under its label).
    ensureCategories(items) {
      return ensure(items, (item) => item.name, (item) => categoryIndex.get(item.name),
        (item) => ({ name: item.name, color: item.color }), (rows) => store.addCategories(rows), 'category', (created) => {
          lists.categories.push(created)
          if (!categoryIndex.has(created.name)) categoryIndex.set(created.name, created)
        }, () => lists.categories.sort(byOrderThenName))
    },
    // items: [{ name, color, category_id, label }]; as ensureCategories, a
    // group being the same group only inside the same category.
    ensureGroups(items) {
      return ensure(items, (item) => groupKey(item.name, item.category_id),
        (item) => groupIndex.get(groupKey(item.name, item.category_id)),
        (item) => ({ name: item.name, color: item.color, category_id: item.category_id || null }),
        (rows) => store.addGroups(rows), 'group', (created) => {
          lists.groups.push(created)
          const key = groupKey(created.name, categoryOf(created))
          if (!groupIndex.has(key)) groupIndex.set(key, created)
        }, () => lists.groups.sort(byOrderThenName))
    },
    // label: how the console names the row when it fails ("phrase 3").
    // entry: the index of the backup's phrase entry that the phrase is.
    queuePhrase(phrase, label, entry = null) {
      const key = phraseKey(phrase.group_id, phrase.text)
      queued.push({ phrase, label, key, entry })
      queuedKeys.add(key)
    },
    // Sends the queued phrases as one batch and, without waiting for its
    // answer, lets the caller go on reading and merging the next rows. At
    // most BATCHES_IN_FLIGHT are sent and not yet answered: while the library
    // stores one, the next crosses the bridge. The library stores them one at
    // a time in the order sent, each placed after the last one's rows. Once
    // the batch is answered, what was created and what failed is added to
    // `result` and stored() is called. A row that the library cannot take
    // (rowRefusal) fails alone and is not sent: the bridge would refuse the
    // whole call for it. A batch that fails as a whole counts each of its rows
    // as failed: nothing of it was stored.
    async send(result, stored = () => {}) {
      await settle(BATCHES_IN_FLIGHT)
      const batch = []
      for (const q of queued.splice(0)) {
        const refusal = rowRefusal(q.phrase)
        if (refusal === null) batch.push(q)
        else {
          result.failCount++
          console.error(`Failed to import ${q.label}:`, refusal)
        }
      }
      queuedKeys.clear()
      if (batch.length === 0) {
        stored()
        return
      }
      touched = true
      const flight = { keys: new Set(batch.map((q) => q.key)), done: null }
      inflight.push(flight)
      flight.done = Promise.resolve()
        .then(() => {
          const rows = batch.map((q) => q.phrase)
          if (backup === null || batch.some((q) => q.entry === null)) return store.addPhrases(rows)
          return store.addPhrases(rows, { backup, entries: batch.map((q) => q.entry) })
        })
        .then((answers) => {
          batch.forEach((q, i) => {
            const answer = answers?.[i]
            if (answer && answer.phrase) {
              created.push(answer.phrase)
              phrases.add(q.key)
              placed.add(q.phrase.group_id)
              phrasesAdded = true
              result.successCount++
            } else {
              result.failCount++
              console.error(`Failed to import ${q.label}:`, answer?.error ?? 'no answer for the row')
            }
          })
        }, (e) => {
          result.failCount += batch.length
          console.error(`Failed to import ${batch[0].label} to ${batch.at(-1).label}:`, errorText(e))
        })
        .then(() => {
          inflight.splice(inflight.indexOf(flight), 1)
          stored()
        })
    },
    // Sends the queued phrases as send() does and waits until every batch
    // sent is answered.
    async flush(result) {
      await this.send(result)
      await settle()
    },
    // order: the store's three loads in the order in which they run, one
    // after another, or all started together; the phrases' step places the
    // created ones. Nothing to reload when the import added nothing.
    async finish(order, { together = false } = {}) {
      await settle()
      if (!touched) return
      const run = (load) => (load === 'loadPhrases' ? store.placeCreatedPhrases(created) : store[load]())
      if (together) await Promise.all(order.map(run))
      else for (const load of order) await run(load)
      if (phrasesAdded) await store.registerAllPhraseShortcuts?.()
    },
  }
}

function errorText(e) {
  return e instanceof Error ? e.message : String(e)
}

// Whether a text holds no lone surrogate (a UTF-16 half without its other
// half): such a text has no UTF-8 form, so the library cannot store it.
// String.prototype.isWellFormed is missing in older web engines: there a text
// without any surrogate passes at once, the others are walked.
const nativeWellFormed = String.prototype.isWellFormed
const SURROGATE = /[\uD800-\uDFFF]/

export function isWellFormedText(text, { native = nativeWellFormed } = {}) {
  if (native) return native.call(text)
  if (!SURROGATE.test(text)) return true
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i)
    if (unit < 0xd800 || unit > 0xdfff) continue
    if (unit > 0xdbff) return false
    const next = text.charCodeAt(i + 1)
    if (!(next >= 0xdc00 && next <= 0xdfff)) return false
    i++
  }
  return true
}

// Why the library cannot take a phrase row as it stands, or null when it can.
// The row is failed, never changed to make it pass.
export function rowRefusal(phrase) {
  if (typeof phrase.text !== 'string' || phrase.text === '') return 'the text is empty'
  for (const key of ['text', 'title', 'title_color', 'hotkey']) {
    const value = phrase[key]
    if (typeof value === 'string' && !isWellFormedText(value)) return `the ${key} holds a lone surrogate`
  }
  return null
}

// Adds the backup's categories, groups and phrases that the library lacks:
// categories and groups one at a time, phrases in batches. ctx: { store, t,
// notify(message, type), progress(done, total), placed (a set given the
// groups that received phrases) }. Answers { successCount, failCount } and,
// when rows were skipped, `skipped`: counts by reason (importResult). A
// failure of the fallback group rejects. The store's lists are brought up to
// date once at the end, whether the merge ends or rejects (and the phrase
// hotkeys registered once).
export function mergeImportData(data, ctx) {
  const phrases = Array.isArray(data.phrases) ? data.phrases : []
  return mergeImportSource({
    categories: Array.isArray(data.categories) ? data.categories : [],
    groups: Array.isArray(data.groups) ? data.groups : [],
    phraseCount: phrases.length,
    readPhrases: async (start, count) => phrases.slice(start, start + count),
  }, ctx)
}

// The same merge from a backup handed over in parts (as openBackup of
// native/fs.js gives it): { id, categories, groups, phraseCount,
// readPhrases(start, count) }, the phrase entries read a batch at a time;
// with an id, the phrases are created from the file's entries by their
// index, so that their texts cross the bridge once.
export async function mergeImportSource(source, {
  store, t, notify = () => {}, progress = () => {}, placed,
}) {
  const categories = source.categories ?? []
  const groups = source.groups ?? []
  const phraseCount = source.phraseCount ?? 0
  const categoryMap = new Map()
  const groupMap = new Map()
  const result = { successCount: 0, failCount: 0 }
  // Phrases already in their group: skipped, and said so at the end.
  let duplicates = 0
  const library = importLibrary(store, placed, { backup: source.id ?? null })
  const { lists } = library
  // The phrase entries are asked for a batch ahead of the merge: the first
  // while the categories and groups are created.
  const read = (start) => {
    const entries = Promise.resolve(source.readPhrases(start, IMPORT_BATCH_ROWS))
    entries.catch(() => {}) // awaited below; a merge that stops first leaves it unread
    return entries
  }
  let next = phraseCount > 0 ? read(0) : null

  try {
    // Each entry is looked up by name in the library and among the entries
    // before it; the ones still missing are created in batches. The maps are
    // filled in file order, so an id named twice keeps its last entry's row.
    if (categories.length > 0) {
      notify(t('toast.creatingCategories', { count: categories.length }, categories.length), 'info')
      const ids = await library.ensureCategories(categories.map((entry, index) => ({
        name: textOrEmpty(entry?.name) || t('settings.validation.unnamedCategory'),
        color: textOrEmpty(entry?.color),
        label: `category ${index + 1}`,
      })))
      categories.forEach((entry, index) => {
        if (ids[index]) categoryMap.set(entry?.id, ids[index])
      })
    }

    if (groups.length > 0) {
      notify(t('toast.creatingGroups', { count: groups.length }, groups.length), 'info')
      // A group is the same group only inside the same category: two
      // categories may each hold a group of the same name.
      const ids = await library.ensureGroups(groups.map((entry, index) => ({
        name: textOrEmpty(entry?.name) || t('settings.validation.unnamedGroup'),
        color: textOrEmpty(entry?.color),
        category_id: (entry?.category_id != null && categoryMap.get(entry.category_id)) || null,
        label: `group ${index + 1}`,
      })))
      groups.forEach((entry, index) => {
        if (ids[index]) groupMap.set(entry?.id, ids[index])
      })
    }

    let fallbackId = null
    if (groups.length === 0 && phraseCount > 0) {
      const name = t('settings.validation.importedPhrases')
      if (!library.findGroup(name, null)) {
        await library.addGroup({ name, color: FALLBACK_GROUP_COLOR, category_id: null })
      }
      const fallback = library.findGroup(name, null)
      if (!fallback) throw new Error('the group for imported phrases is not in the list')
      fallbackId = fallback.id
    }

    if (phraseCount > 0) {
      notify(t('toast.importingPhrases', { count: phraseCount }, phraseCount), 'info')
      progress(0, phraseCount)
      for (let start = 0; start < phraseCount; start += IMPORT_BATCH_ROWS) {
        const entries = await next
        if (start + IMPORT_BATCH_ROWS < phraseCount) next = read(start + IMPORT_BATCH_ROWS)
        for (const [offset, entry] of entries.entries()) {
          const index = start + offset
          const target = groupMap.get(entry.group_id) ?? fallbackId ?? lists.groups[0]?.id ?? null
          if (!target) {
            result.failCount++
            continue
          }
          // A phrase of the same text still waiting in the queue is a
          // duplicate only once it is stored: the queue goes first, and the
          // test is made against what was created.
          if (library.isQueued(target, entry.text)) await library.flush(result)
          if (library.hasPhrase(target, entry.text)) {
            duplicates++
            continue
          }
          library.queuePhrase({
            text: entry.text,
            title: nullIfEmpty(entry.title),
            title_color: nullIfEmpty(entry.title_color),
            group_id: target,
            hotkey: nullIfEmpty(entry.hotkey),
          }, `phrase ${index + 1}`, index)
          if (library.queued() >= IMPORT_BATCH_ROWS) {
            const done = index + 1
            await library.send(result, () => progress(done, phraseCount))
          }
        }
      }
      await library.flush(result)
      progress(phraseCount, phraseCount)
    }
    return withSkipped(result, { duplicate: duplicates })
  } finally {
    // What was created before a failure stays, and the lists show it: the
    // three loads started together, as a JSON import reloads the library.
    await library.finish(['loadCategories', 'loadGroups', 'loadPhrases'], { together: true })
  }
}

// A cell that holds something: "", 0, false and no cell at all are empty; a
// text of blanks is a value.
function hasValue(cell) {
  return cell !== undefined && cell !== null && cell !== '' && cell !== 0 && cell !== false
}

function cellText(cell) {
  return String(cell).trim()
}

// A phrase row of a sheet: a row (after the heading) whose fourth cell, the
// text, holds a value. The program's sheet reader counts its row cap by the
// same rule.
export function isPhraseRow(row) {
  return Array.isArray(row) && hasValue(row[3])
}

// The result of an import with its skipped rows, by reason ({ noText: 3 }),
// where there are any.
function withSkipped(result, counts) {
  const skipped = Object.fromEntries(Object.entries(counts).filter(([, n]) => n > 0))
  return Object.keys(skipped).length > 0 ? { ...result, skipped } : result
}

// The rows of a sheet in the template's layout (category, group, title, text;
// the first row is the heading) added to the library. Same ctx and answer as
// mergeImportData; answers null when the sheet holds no phrase row.
export async function importSheetRows(rows, { store, t, notify = () => {}, progress = () => {}, placed }) {
  notify(t('toast.parsingVondrelData'), 'info')
  const library = importLibrary(store, placed)
  try {
    return await addSheetRows(rows, library, { t, notify, progress })
  } finally {
    await library.finish(['loadPhrases', 'loadGroups', 'loadCategories'])
  }
}

// Where a phrase row goes: its category (null for none) and its group.
// - category and group: that group inside that category;
// - a category alone: a group of the category's name inside it;
// - a group alone: that group without a category, as the export writes the
//   groups that have none (the guide phrases' groups among them);
// - neither (the export's row of a phrase whose group it did not know): the
//   group of imported phrases without a category, where a JSON backup without
//   groups puts its phrases.
function rowPlace(row, t) {
  const category = hasValue(row[0]) ? cellText(row[0]) : ''
  const group = hasValue(row[1]) ? cellText(row[1]) : ''
  if (category) return { category, group: group || category, color: '' }
  if (group) return { category: null, group, color: '' }
  return { category: null, group: t('settings.validation.importedPhrases'), color: FALLBACK_GROUP_COLOR }
}

async function addSheetRows(rows, library, { t, notify, progress }) {
  const body = (rows ?? []).slice(1)
  const dataRows = body.filter(isPhraseRow)
  // A row that holds something but no text is no phrase: counted and said.
  const noText = body.filter((row) => !isPhraseRow(row) && Array.isArray(row) && row.some(hasValue)).length
  if (dataRows.length === 0) {
    notify(t('toast.noValidDataRows'), 'error')
    return null
  }
  const places = dataRows.map((row) => rowPlace(row, t))

  const categoryNames = [...new Set(places.map((p) => p.category).filter((name) => name !== null))]
  notify(t('toast.creatingCategories', { count: categoryNames.length }, categoryNames.length), 'info')
  const categoryIds = new Map([[null, null]])
  const foundCategories = await library.ensureCategories(categoryNames.map((name, index) => ({
    name, color: '', label: `category ${index + 1}`,
  })))
  categoryNames.forEach((name, index) => {
    if (foundCategories[index]) categoryIds.set(name, foundCategories[index])
  })

  // A group is the pair of its category (or none) and its name.
  const pairs = new Map() // [category, group] as JSON -> { category, group, color, id }
  const rowPairs = places.map((place) => {
    if (!categoryIds.has(place.category)) return null
    const key = JSON.stringify([place.category, place.group])
    if (!pairs.has(key)) pairs.set(key, { ...place, id: null })
    return key
  })
  notify(t('toast.creatingGroups', { count: pairs.size }, pairs.size), 'info')
  const pairList = [...pairs.values()]
  const foundGroups = await library.ensureGroups(pairList.map((pair, index) => ({
    name: pair.group, color: pair.color, category_id: categoryIds.get(pair.category), label: `group ${index + 1}`,
  })))
  pairList.forEach((pair, index) => {
    pair.id = foundGroups[index]
  })

  const result = { successCount: 0, failCount: 0 }
  const newPhrases = []
  dataRows.forEach((row, i) => {
    const groupId = rowPairs[i] && pairs.get(rowPairs[i]).id
    // The row of a category or group that could not be created fails.
    if (!groupId) {
      result.failCount++
      return
    }
    const title = hasValue(row[2]) ? cellText(row[2]) : ''
    newPhrases.push({ text: cellText(row[3]), title: title || null, title_color: null, group_id: groupId, hotkey: null })
  })
  notify(t('toast.importingPhrases', { count: newPhrases.length }, newPhrases.length), 'info')
  const total = newPhrases.length
  progress(0, total)
  for (const [i, phrase] of newPhrases.entries()) {
    library.queuePhrase(phrase, `row ${i + 1}`)
    if (library.queued() >= SHEET_BATCH_ROWS) await library.send(result, () => progress(i + 1, total))
  }
  await library.flush(result)
  progress(total, total)
  return withSkipped(result, { noText })
}

// The completion notice: its text and whether it reads as a success. The
// skipped rows follow the counts, each reason with its number.
export function completionNotice(result, t, { successWhenNothingFailed = true } = {}) {
  const failMessage = result.failCount > 0 ? t('toast.importFailMessage', { failCount: result.failCount }) : ''
  const message = t('toast.importComplete', { successCount: result.successCount, failMessage }, result.successCount)
  const skipped = Object.entries(result.skipped ?? {})
    .map(([reason, count]) => t(`toast.importSkipped.${reason}`, { count }, count))
    .join('')
  const success = result.successCount > 0 || (successWhenNothingFailed && result.failCount === 0)
  return { message: message + skipped, type: success ? 'success' : 'error' }
}
