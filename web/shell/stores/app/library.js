// The phrase library as the native side last answered it, and every action
// that changes it. An action calls one command, then reloads the lists the
// command changed and, where phrases or their hotkeys may have changed,
// registers the phrase hotkeys anew. A change of single phrases reloads only
// the groups it touched and puts them in their place in the list, which then
// equals a whole reload. The phrase list is replaced as a whole, never changed
// in place, so it is held without deep reactivity: 10,000 phrases are not
// wrapped in proxies on every reload. The add actions take { batch: true } from
// an import that adds many rows: they then only create and answer the new row
// (addPhrases, addGroups and addCategories create many in one command), and
// at its end the import reloads the categories and groups, places the
// phrases it created (placeCreatedPhrases) and registers the hotkeys once.
// Until the whole phrase list has come the first time, the phrase list may ask
// for the phrases of the groups it shows first (loadLeadPhrases): they are
// held apart (leadPhrases), so that `phrases` is only ever the whole library.
import { nextTick, ref, shallowRef } from 'vue'
import { invoke } from '../../../native/core.js'
import { globalShortcutService } from '../../services/globalShortcut.js'
import { withUser, signedInId } from './userArgs.js'

function nowText() {
  return new Date().toISOString()
}

function orNull(value) {
  return value === undefined || value === null || value === '' ? null : value
}

function orEmpty(value) {
  return value === undefined || value === null || value === '' ? '' : value
}

function present(value) {
  return typeof value === 'string' ? value.trim() !== '' : value !== undefined && value !== null
}

// At start the whole phrase list is asked for once the first groups the phrase
// list asked for have come and been drawn, and after this long at the latest:
// in a large library its answer takes long to cross and to read, and the page
// draws nothing meanwhile, so the first cards would wait for it.
export const LEAD_WAIT_MS = 1000

// After the next frame has been drawn (a task queued from the frame's callback
// runs once it has); a window that draws no frames (hidden) is not waited for
// past `limit`.
function frameDrawn(limit) {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, limit)
    requestAnimationFrame(() => setTimeout(() => {
      clearTimeout(timer)
      resolve()
    }, 0))
  })
}

function count(list) {
  return Array.isArray(list) ? list.length : 0
}

// The list with the phrases an import created (the records create_phrases
// answered) where a whole reload would put them: the native list is ordered by
// group id, then sort order, and each created phrase was given the end of its
// group, so a stable sort by group id alone puts it there. A record the list
// already holds (a reload ran while the import went on) is not added twice.
// Group ids are ASCII, so the page orders them as the database does.
export function withCreatedPhrases(list, records) {
  const held = new Set(list.map((p) => p.id))
  const fresh = records.filter((p) => p && typeof p === 'object' && !held.has(p.id))
  if (fresh.length === 0) return list
  return list.concat(fresh).sort((a, b) => (a.group_id < b.group_id ? -1 : a.group_id > b.group_id ? 1 : 0))
}

export function createLibrary(store) {
  const phrases = shallowRef([])
  const groups = ref([])
  const categories = ref([])
  // Whether the whole phrase list has been loaded once; before that, the
  // phrases of the first groups on screen, by group in the order asked (null:
  // none asked, or the whole list is there), and those groups' ids.
  const phrasesLoaded = ref(false)
  const leadPhrases = shallowRef(null)
  const leadGroupIds = shallowRef([])
  // The phrase list's ask for its first groups, until they are drawn.
  let leadLoad = null

  // Loads never reject: a failure keeps the previous list (and counts as
  // loaded: what is known of the list is there). fetch() answers
  // the step that sets the list (nothing for a failure), so that several
  // loads can be set together.
  function loader(target, command, doneText, failText, afterSet = () => {}) {
    async function fetch() {
      try {
        const list = await invoke(command, withUser(store))
        return () => {
          target.value = Array.isArray(list) ? list : []
          afterSet()
          console.log(doneText, count(target.value))
        }
      } catch (error) {
        console.error(failText, error)
        return afterSet
      }
    }
    const load = async () => (await fetch())()
    load.fetch = fetch
    return load
  }

  function wholeListSet() {
    leadLoad = null
    phrasesLoaded.value = true
    leadPhrases.value = null
    leadGroupIds.value = []
  }

  const loadPhrases = loader(phrases, 'get_all_phrases', '加载的短语列表:', 'Failed to load phrases:', wholeListSet)
  const loadGroups = loader(groups, 'get_all_groups', '分组列表已加载:', 'Failed to load groups:')
  const loadCategories = loader(categories, 'get_all_categories', '类别列表已加载:', 'Failed to load categories:')

  // The groups of the listed phrases; null when one is not in the list.
  function groupsOfPhrases(ids) {
    const wanted = new Set(ids)
    const found = new Map()
    for (const p of phrases.value) if (wanted.has(p.id)) found.set(p.id, p.group_id)
    return found.size === wanted.size ? [...found.values()] : null
  }

  // The native list is ordered by group id, then sort order, then last change
  // newest first, and one group's answer has the same order inside the group:
  // each group's rows are replaced by its fresh rows at the place of that
  // group id. Ids are ASCII, so comparing them here orders them as SQLite does.
  // Without a group to go by, or when a group cannot be read, the whole list
  // is reloaded.
  async function loadPhrasesOfGroups(groupIds) {
    const ids = groupIds && [...new Set(groupIds)]
    if (!ids || ids.length === 0 || ids.some((id) => typeof id !== 'string' || id === '')) {
      await loadPhrases()
      return
    }
    let fresh
    try {
      fresh = await Promise.all(ids.map((id) => invoke('get_phrases_by_group', withUser(store, { group_id: id }))))
    } catch (error) {
      console.error('Failed to load phrases of groups:', error)
      await loadPhrases()
      return
    }
    const changed = new Set(ids)
    let list = phrases.value.filter((p) => !changed.has(p.group_id))
    ids.forEach((id, i) => {
      const rows = Array.isArray(fresh[i]) ? fresh[i] : []
      if (rows.length === 0) return
      let at = list.findIndex((p) => p.group_id > id)
      if (at < 0) at = list.length
      list = list.slice(0, at).concat(rows, list.slice(at))
    })
    phrases.value = list
    console.log('加载的短语列表:', list.length)
  }

  // Before the whole list has come the first time: the phrases of the given
  // groups (the first ones on screen, in list order), one group after the
  // other, until `enough` phrases are held. Never rejects; whatever comes
  // after the whole list is dropped. Resolves once the phrases it set have
  // been drawn.
  function loadLeadPhrases(groupIds, enough = Infinity) {
    leadLoad = readLeadPhrases(groupIds, enough).then((held) => held && frameDrawn(LEAD_WAIT_MS))
    return leadLoad
  }

  // Whether it set any phrases.
  async function readLeadPhrases(groupIds, enough) {
    let held = []
    const read = []
    for (const id of groupIds) {
      if (phrasesLoaded.value || held.length >= enough) break
      let rows
      try {
        rows = await invoke('get_phrases_by_group', withUser(store, { group_id: id }))
      } catch (error) {
        console.error('Failed to load phrases of groups:', error)
        break
      }
      if (phrasesLoaded.value) break
      held = held.concat(Array.isArray(rows) ? rows : [])
      read.push(id)
      leadGroupIds.value = [...read]
      leadPhrases.value = held
    }
    return read.length > 0 && !phrasesLoaded.value
  }

  // Rebuilds the phrase hotkeys from the current list; the hotkey service keeps
  // runs apart and reads the list when its run begins.
  async function registerAllPhraseShortcuts() {
    try {
      await globalShortcutService.registerAllPhraseShortcuts(() => phrases.value)
    } catch (error) {
      console.error('Failed to register phrase shortcuts:', error)
    }
  }

  // One command, its failure logged and passed on, then the follow-ups in order.
  async function change(failText, command, args, followUps) {
    let answer
    try {
      answer = await invoke(command, withUser(store, args))
    } catch (error) {
      console.error(failText, error)
      throw error
    }
    for (const step of followUps) await step()
    return answer
  }

  // The follow-ups of a change of single phrases: the groups the phrases were
  // in before the command (read now) and the groups named here are reloaded.
  function reloadGroups(phraseIds, extraGroups = [], hotkeys = false) {
    const before = groupsOfPhrases(phraseIds)
    const reload = () => loadPhrasesOfGroups(before && [...before, ...extraGroups])
    return hotkeys ? [reload, registerAllPhraseShortcuts] : [reload, registerIfHotkeyOwnersMoved]
  }

  // A change of order alone (a move, a reorder, a pin) registers the hotkeys
  // again only where it changes which of several phrases with one combination
  // holds it: the first in the list, as at start.
  async function registerIfHotkeyOwnersMoved() {
    try {
      await globalShortcutService.registerPhraseShortcutsIfOwnersMoved(() => phrases.value)
    } catch (error) {
      console.error('Failed to register phrase shortcuts:', error)
    }
  }

  // A phrase of a batch needs only a text that is not empty: a backup's text of
  // blanks is kept as the file has it.
  function hasText(p, batch) {
    return batch ? typeof p.text === 'string' && p.text !== '' : present(p.text)
  }

  async function addPhrase(phrase, { batch = false } = {}) {
    const p = phrase ?? {}
    console.log('addPhrase called with:', { textLength: typeof p.text === 'string' ? p.text.length : 0, group_id: p.group_id ?? null })
    // A phrase without text or group is refused here rather than stored with
    // made-up content.
    if (!hasText(p, batch) || !present(p.group_id)) {
      const error = new Error(!hasText(p, batch) ? 'A phrase needs a text' : 'A phrase needs a group')
      console.error('Failed to add phrase:', error)
      throw error
    }
    let created
    try {
      created = await invoke('create_phrase', withUser(store, {
        text: p.text,
        title: orNull(p.title),
        title_color: orNull(p.title_color),
        group_id: p.group_id,
        hotkey: orNull(p.hotkey),
      }))
    } catch (error) {
      console.error('Failed to add phrase:', error)
      throw error
    }
    console.log('Create phrase successful:', created?.id)
    if (batch) return created
    await loadPhrasesOfGroups([p.group_id])
    await registerAllPhraseShortcuts()
    return created
  }

  // The entries of a brief create_phrases answer as the full one gives them:
  // { phrase } with the stored record (the row as sent, with its id, place,
  // owner and stamps, live and waiting for sync) or { error }.
  function storedPhrases(sent, answer) {
    const rows = Array.isArray(answer?.rows) ? answer.rows : []
    const stamp = answer?.created_at ?? null
    return rows.map((row, i) => {
      if (!row || typeof row.id !== 'string' || sent[i] === undefined) return { error: row?.error ?? 'no answer for the row' }
      return {
        phrase: {
          id: row.id, user_id: answer.user_id, ...sent[i], sort_order: row.sort_order,
          is_deleted: 0, deleted_at: null, is_dirty: 1, created_at: stamp, updated_at: stamp,
        },
      }
    })
  }

  // Creates many phrases in one command and one transaction, as an import
  // does: each row as addPhrase takes it. Answers one entry per row, in row
  // order: { phrase } with the created record, or { error } with the text that
  // refused it (a row without text or group is refused here and not sent).
  // Rejects with the command's error when the batch failed as a whole, and
  // then nothing of it was stored. Like an add with { batch: true } it does
  // not reload the list: the import does that once at its end. With backup
  // (an open backup's number) and entries (the index of each row's phrase
  // entry in it), the rows are the backup's entries, each as the import read
  // it, and only their indexes and groups are sent.
  async function addPhrases(list, { backup = null, entries = [] } = {}) {
    const rows = Array.isArray(list) ? list : []
    const answers = rows.map((p) => {
      if (!hasText(p ?? {}, true)) return { error: 'A phrase needs a text' }
      if (!present(p.group_id)) return { error: 'A phrase needs a group' }
      return null
    })
    const sent = rows.filter((_, i) => answers[i] === null).map((p) => ({
      text: p.text,
      title: orNull(p.title),
      title_color: orNull(p.title_color),
      group_id: p.group_id,
      hotkey: orNull(p.hotkey),
    }))
    if (sent.length > 0) {
      const byEntry = backup !== null
        ? rows.map((p, i) => ({ entry: entries[i], group_id: p.group_id })).filter((_, i) => answers[i] === null)
        : null
      let created
      try {
        // The brief answer: of each stored row only its id and place (the
        // rest is what was sent), so that thousands of rows do not cross the
        // bridge a second time.
        created = await invoke('create_phrases', withUser(store, byEntry
          ? { phrases: byEntry, backup, brief: true }
          : { phrases: sent, brief: true }))
      } catch (error) {
        console.error('Failed to add phrases:', error)
        throw error
      }
      const records = storedPhrases(sent, created)
      let next = 0
      answers.forEach((answer, i) => {
        if (answer === null) answers[i] = records[next++] ?? { error: 'no answer for the row' }
      })
    }
    console.log('Create phrases:', rows.length, 'rows,', answers.filter((a) => a.phrase).length, 'created')
    return answers
  }

  // Adds what an import's batches created to the list in place of a whole
  // reload: the records are the rows as stored, already sent once.
  function placeCreatedPhrases(records) {
    phrases.value = withCreatedPhrases(phrases.value, Array.isArray(records) ? records : [])
    console.log('加载的短语列表:', phrases.value.length)
  }

  async function updatePhrase(id, phrase) {
    const record = { ...phrase, id, is_dirty: 1, updated_at: nowText() }
    await change('Failed to update phrase:', 'update_phrase', { phrase: record },
      reloadGroups([id], [record.group_id], true))
  }

  async function deletePhrase(phraseId) {
    await change('Failed to delete phrase:', 'delete_phrase', { phrase_id: phraseId }, reloadGroups([phraseId], [], true))
  }

  async function movePhraseToGroup(phraseId, newGroupId) {
    await change('Failed to move phrase to group:', 'move_phrase_to_group',
      { phrase_id: phraseId, new_group_id: newGroupId }, reloadGroups([phraseId], [newGroupId]))
  }

  function copyPhraseToGroup(phraseId, targetGroupId) {
    return change('Failed to copy phrase to group:', 'copy_phrase_to_group',
      { phrase_id: phraseId, target_group_id: targetGroupId }, reloadGroups([], [targetGroupId], true))
  }

  async function reorderPhrases(phraseOrders) {
    const ids = Array.isArray(phraseOrders) ? phraseOrders.map((pair) => pair?.[0]) : []
    await change('Failed to reorder phrases:', 'reorder_phrases', { phrase_orders: phraseOrders }, reloadGroups(ids))
  }

  async function pinPhraseToTop(phraseId) {
    await change('Failed to pin phrase to top:', 'pin_phrase_to_top', { phrase_id: phraseId }, reloadGroups([phraseId]))
  }

  // Never rejects; the store's lists are not touched.
  async function searchPhrases(query) {
    try {
      const found = await invoke('search_phrases', withUser(store, { query }))
      return Array.isArray(found) ? found : []
    } catch (error) {
      console.error('Failed to search phrases:', error)
      return []
    }
  }

  function addGroup(group, { batch = false } = {}) {
    const g = group ?? {}
    return change('Failed to add group:', 'create_group',
      { name: g.name, color: orEmpty(g.color), category_id: orNull(g.category_id) }, batch ? [] : [loadGroups])
  }

  // Creates many groups (each { name, color, category_id } as addGroup takes
  // it) in one command and one transaction, as an import does. Answers one
  // entry per row, in row order: { group } with the created record, or
  // { error } with the text that refused it. Rejects when the batch failed as
  // a whole; then nothing of it was stored. Reloads nothing: the import does
  // that once at its end.
  function addGroups(list) {
    const rows = (Array.isArray(list) ? list : []).map((g) => ({
      name: g?.name, color: orEmpty(g?.color), category_id: orNull(g?.category_id),
    }))
    return change('Failed to add groups:', 'create_groups', { groups: rows }, [])
  }

  // The owner of a record sent whole: its own, else the signed-in user's, else empty.
  function ownerOf(record) {
    return record.user_id || signedInId(store) || ''
  }

  async function updateGroup(id, group) {
    const g = group ?? {}
    const record = {
      ...g,
      id,
      user_id: ownerOf(g),
      color: orEmpty(g.color),
      sort_order: g.sort_order ?? 0,
      is_deleted: g.is_deleted ?? 0,
      deleted_at: g.deleted_at === undefined ? null : g.deleted_at,
      is_dirty: 1,
      updated_at: nowText(),
    }
    await change('Failed to update group:', 'update_group', { group: record }, [loadGroups])
  }

  async function deleteGroup(groupId) {
    const args = withUser(store, { group_id: groupId })
    console.log('deleteGroup', args)
    try {
      await invoke('delete_group', args)
    } catch (error) {
      console.error('Failed to delete group:', error)
      const text = String(error?.message ?? error)
      if (text.includes('no rows returned') || text.includes('RowNotFound')) {
        const gone = new Error('该分组不存在，无法删除')
        gone.originalError = error
        throw gone
      }
      throw error
    }
    await loadGroups()
    await loadPhrases()
    await registerAllPhraseShortcuts()
  }

  async function reorderGroups(groupOrders) {
    await change('Failed to reorder groups:', 'reorder_groups', { group_orders: groupOrders }, [loadGroups])
  }

  function addCategory(category, { batch = false } = {}) {
    const c = category ?? {}
    return change('Failed to add category:', 'create_category', { name: c.name, color: orEmpty(c.color) },
      batch ? [] : [loadCategories])
  }

  // As addGroups, for categories ({ name, color }); answers { category } or
  // { error } per row.
  function addCategories(list) {
    const rows = (Array.isArray(list) ? list : []).map((c) => ({ name: c?.name, color: orEmpty(c?.color) }))
    return change('Failed to add categories:', 'create_categories', { categories: rows }, [])
  }

  async function updateCategory(id, category) {
    const c = category ?? {}
    const record = {
      ...c,
      id,
      user_id: ownerOf(c),
      color: orEmpty(c.color),
      is_deleted: c.is_deleted ?? 0,
      deleted_at: c.deleted_at === undefined ? null : c.deleted_at,
      is_dirty: 1,
      updated_at: nowText(),
    }
    await change('Failed to update category:', 'update_category', { category: record }, [loadCategories])
  }

  async function deleteCategory(categoryId) {
    await change('Failed to delete category:', 'delete_category', { category_id: categoryId },
      [loadCategories, loadGroups, loadPhrases, registerAllPhraseShortcuts])
  }

  // Categories, then groups, then phrases: the three commands go out in this
  // order at once, and the lists are set together once all have answered, so
  // the library is drawn once, not list by list. Only before the whole phrase
  // list has come the first time (at start) are the categories and groups set
  // as soon as they have answered, so that the phrase list can ask for the
  // phrases of its first groups (loadLeadPhrases); the whole phrase list is
  // asked for once those are drawn (LEAD_WAIT_MS at the latest), or at once
  // where the list asked for none.
  async function reloadLibrary() {
    const lists = Promise.all([loadCategories.fetch(), loadGroups.fetch()])
    if (phrasesLoaded.value) {
      const whole = loadPhrases.fetch()
      for (const set of [...(await lists), await whole]) set()
      return
    }
    for (const set of await lists) set()
    // The phrase list has seen the groups (and asked for its first ones).
    await nextTick()
    if (leadLoad) await untilDrawn(leadLoad)
    await loadPhrases()
  }

  // The first groups drawn, or LEAD_WAIT_MS passed.
  function untilDrawn(load) {
    let timer
    const late = new Promise((resolve) => { timer = setTimeout(resolve, LEAD_WAIT_MS) })
    return Promise.race([load, late]).finally(() => clearTimeout(timer))
  }

  return {
    state: { phrases, groups, categories, phrasesLoaded, leadPhrases, leadGroupIds },
    actions: {
      loadPhrases, loadLeadPhrases, addPhrase, addPhrases, placeCreatedPhrases, updatePhrase, deletePhrase, movePhraseToGroup, copyPhraseToGroup,
      reorderPhrases, pinPhraseToTop, searchPhrases, loadGroups, addGroup, addGroups, updateGroup, deleteGroup,
      reorderGroups, loadCategories, addCategory, addCategories, updateCategory, deleteCategory, registerAllPhraseShortcuts,
    },
    internal: { reloadLibrary },
  }
}
