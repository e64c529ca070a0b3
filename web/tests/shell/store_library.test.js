// The library actions: which command each calls with which arguments, the
// user rule for `user_id`, the reloads and hotkey runs that follow, and the
// failure paths.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fake } from '../support/fake_native.js'
import { until } from '../support/wait.js'
import { ACCOUNT, commandNames, freshStore, hotkeyRuns, phrase, resetServices } from './store_helpers.js'

vi.mock('../../shell/services/tokens.js', async () => (await import('./store_helpers.js')).tokensModule)
vi.mock('../../shell/services/api.js', async () => (await import('./store_helpers.js')).apiModule)
vi.mock('../../shell/services/globalShortcut.js', async () => (await import('./store_helpers.js')).shortcutModule)
vi.mock('../../shell/services/update.js', async () => (await import('./store_helpers.js')).updateModule)

const LOADS = ['get_all_phrases', 'get_all_groups', 'get_all_categories']

beforeEach(() => {
  resetServices()
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
  fake.on('get_all_phrases', [phrase('p1'), phrase('p2')])
  fake.on('get_all_groups', [{ id: 'g1', name: 'G' }])
  fake.on('get_all_categories', [{ id: 'c1', name: 'C' }])
  fake.on('create_group', { id: 'g-new', name: 'New' })
  fake.on('copy_phrase_to_group', phrase('p-copy', { group_id: 'g2' }))
  fake.on('get_phrases_by_group', ({ group_id }) => [phrase('p1'), phrase('p2')].filter((p) => p.group_id === group_id))
})

afterEach(() => vi.restoreAllMocks())

// Each action: how it is called, the command, what follows it (loads in order,
// then whether the hotkeys are registered anew).
const ACTIONS = [
  ['addPhrase', (s) => s.addPhrase({ text: 'Hi', group_id: 'g1' }), 'create_phrase', ['get_phrases_by_group'], true],
  ['updatePhrase', (s) => s.updatePhrase('p1', phrase('p1')), 'update_phrase', ['get_phrases_by_group'], true],
  ['deletePhrase', (s) => s.deletePhrase('p1'), 'delete_phrase', ['get_phrases_by_group'], true],
  ['movePhraseToGroup', (s) => s.movePhraseToGroup('p1', 'g2'), 'move_phrase_to_group',
    ['get_phrases_by_group', 'get_phrases_by_group'], false],
  ['copyPhraseToGroup', (s) => s.copyPhraseToGroup('p1', 'g2'), 'copy_phrase_to_group', ['get_phrases_by_group'], true],
  ['reorderPhrases', (s) => s.reorderPhrases([['p2', 1], ['p1', 2]]), 'reorder_phrases', ['get_phrases_by_group'], false],
  ['pinPhraseToTop', (s) => s.pinPhraseToTop('p2'), 'pin_phrase_to_top', ['get_phrases_by_group'], false],
  ['addGroup', (s) => s.addGroup({ name: 'New' }), 'create_group', ['get_all_groups'], false],
  ['updateGroup', (s) => s.updateGroup('g1', { name: 'G2' }), 'update_group', ['get_all_groups'], false],
  ['deleteGroup', (s) => s.deleteGroup('g1'), 'delete_group', ['get_all_groups', 'get_all_phrases'], true],
  ['reorderGroups', (s) => s.reorderGroups([['g1', 1]]), 'reorder_groups', ['get_all_groups'], false],
  ['addCategory', (s) => s.addCategory({ name: 'C2' }), 'create_category', ['get_all_categories'], false],
  ['updateCategory', (s) => s.updateCategory('c1', { name: 'C3' }), 'update_category', ['get_all_categories'], false],
  ['deleteCategory', (s) => s.deleteCategory('c1'), 'delete_category',
    ['get_all_categories', 'get_all_groups', 'get_all_phrases'], true],
]

function signIn(store) {
  store.user = ACCOUNT
  store.isLoggedIn = true
}

describe('changing actions', () => {
  it.each(ACTIONS)('%s calls its command, then reloads in order and re-registers only where phrases changed',
    async (_name, run, command, reloads, hotkeys) => {
      const store = await freshStore()
      await store.loadPhrases()
      fake.calls.length = 0
      await run(store)
      expect(commandNames(fake)).toEqual([command, ...reloads])
      expect(hotkeyRuns).toHaveLength(hotkeys ? 1 : 0)
      if (hotkeys) expect(hotkeyRuns[0]).toEqual(['p1', 'p2'])
    })

  it.each(['movePhraseToGroup', 'reorderPhrases', 'pinPhraseToTop'])(
    '%s, a change of order, hands the reloaded list to the hotkeys, which register again only if a holder moved',
    async (name) => {
      const { shortcutModule } = await import('./store_helpers.js')
      const ifMoved = shortcutModule.globalShortcutService.registerPhraseShortcutsIfOwnersMoved
      const store = await freshStore()
      await store.loadPhrases()
      ifMoved.mockClear()
      await ACTIONS.find(([n]) => n === name)[1](store)
      expect(ifMoved).toHaveBeenCalledTimes(1)
      expect(ifMoved.mock.calls[0][0]()).toBe(store.phrases)
    })

  it.each(ACTIONS)('%s, refused by the native side, rejects with its text and reloads nothing',
    async (_name, run, command) => {
      fake.on(command, () => { throw 'database is locked' })
      const store = await freshStore()
      await expect(run(store)).rejects.toBe('database is locked')
      expect(commandNames(fake)).toEqual([command])
      expect(hotkeyRuns).toHaveLength(0)
    })

  // A small library in the native side's shape: the commands change it, the
  // two list commands answer it in the native order. After each change the
  // store's list must equal a whole reload.
  function nativeLibrary() {
    let rows = [
      ...['a1', 'a2', 'a3'].map((id, i) => phrase(id, { group_id: 'ga', sort_order: i })),
      ...['b1', 'b2'].map((id, i) => phrase(id, { group_id: 'gb', sort_order: i })),
      ...['c1', 'c2', 'c3'].map((id, i) => phrase(id, { group_id: 'gc', sort_order: i, hotkey: id === 'c2' ? 'Ctrl+2' : null })),
    ]
    let tick = 0
    const stamp = () => `2026-01-02T00:00:${String(++tick).padStart(2, '0')}Z`
    const ordered = (list) => [...list].sort((x, y) => (x.group_id < y.group_id ? -1 : x.group_id > y.group_id ? 1 : 0)
      || x.sort_order - y.sort_order || (x.updated_at < y.updated_at ? 1 : x.updated_at > y.updated_at ? -1 : 0))
    const set = (id, fields) => { rows = rows.map((p) => (p.id === id ? { ...p, ...fields, updated_at: stamp() } : p)) }
    fake.on('get_all_phrases', () => ordered(rows))
    fake.on('get_phrases_by_group', ({ group_id }) => ordered(rows.filter((p) => p.group_id === group_id)))
    fake.on('reorder_phrases', ({ phrase_orders }) => { for (const [id, order] of phrase_orders) set(id, { sort_order: order }) })
    fake.on('pin_phrase_to_top', ({ phrase_id }) => set(phrase_id, { sort_order: -1 }))
    fake.on('move_phrase_to_group', ({ phrase_id, new_group_id }) => set(phrase_id, { group_id: new_group_id, sort_order: 9 }))
    fake.on('delete_phrase', ({ phrase_id }) => { rows = rows.filter((p) => p.id !== phrase_id) })
    fake.on('update_phrase', ({ phrase: record }) => set(record.id, { text: record.text, group_id: record.group_id }))
    fake.on('copy_phrase_to_group', ({ phrase_id, target_group_id }) => {
      const copy = { ...rows.find((p) => p.id === phrase_id), id: `${phrase_id}-copy`, group_id: target_group_id, sort_order: 5 }
      rows.push(copy)
      return copy
    })
    fake.on('create_phrase', (args) => {
      const row = phrase(`new-${tick}`, { ...args, sort_order: 7, updated_at: stamp() })
      rows.push(row)
      return row
    })
  }

  it.each([
    ['reorderPhrases', (s) => s.reorderPhrases([['a3', 1], ['a1', 2], ['a2', 3]])],
    ['pinPhraseToTop', (s) => s.pinPhraseToTop('c3')],
    ['movePhraseToGroup into another group', (s) => s.movePhraseToGroup('a1', 'gc')],
    ['movePhraseToGroup into a group without phrases', (s) => s.movePhraseToGroup('c1', 'gd')],
    ['movePhraseToGroup of the last phrase of a group', (s) => s.movePhraseToGroup('b1', 'ga').then(() => s.movePhraseToGroup('b2', 'ga'))],
    ['copyPhraseToGroup', (s) => s.copyPhraseToGroup('c2', 'ga')],
    ['deletePhrase', (s) => s.deletePhrase('b1')],
    ['updatePhrase with a new group', (s) => s.updatePhrase('a2', { ...phrase('a2'), text: 'edited', group_id: 'gb' })],
    ['addPhrase', (s) => s.addPhrase({ text: 'new', group_id: 'gb' })],
  ])('%s leaves the list as a whole reload would', async (_name, run) => {
    nativeLibrary()
    const store = await freshStore()
    await store.loadPhrases()
    fake.calls.length = 0
    await run(store)
    expect(fake.callsOf('get_all_phrases')).toEqual([])
    const patched = store.phrases.map((p) => [p.id, p.group_id, p.sort_order, p.text])
    await store.loadPhrases()
    expect(patched).toEqual(store.phrases.map((p) => [p.id, p.group_id, p.sort_order, p.text]))
  })

  it('the start asks for the categories and groups at once, then for the phrases, and sets the two lists together', async () => {
    let release
    const held = new Promise((resolve) => (release = resolve))
    fake.on('get_all_categories', async () => { await held; return [{ id: 'c1', name: 'C' }] })
    const store = await freshStore()
    const done = store.init()
    await until(() => expect(fake.callsOf('get_all_groups')).toHaveLength(1))
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(commandNames(fake).filter((c) => c.startsWith('get_all_'))).toEqual(['get_all_categories', 'get_all_groups'])
    // The groups have answered, but nothing is drawn list by list.
    expect([store.categories, store.groups, store.phrases]).toEqual([[], [], []])
    release()
    await done
    expect(commandNames(fake).filter((c) => c.startsWith('get_all_'))).toEqual(['get_all_categories', 'get_all_groups', 'get_all_phrases'])
    expect([store.categories.length, store.groups.length, store.phrases.length]).toEqual([1, 1, 2])
  })

  it('user rule: no user_id key while signed out, the account id on every command while signed in', async () => {
    const store = await freshStore()
    for (const [, run] of ACTIONS) await run(store)
    await store.searchPhrases('x')
    for (const [, args] of fake.calls) expect(args).not.toHaveProperty('user_id')

    fake.calls.length = 0
    signIn(store)
    for (const [, run] of ACTIONS) await run(store)
    await store.searchPhrases('x')
    expect(fake.calls.length).toBeGreaterThan(ACTIONS.length)
    for (const [, args] of fake.calls) expect(args.user_id).toBe('u-1')
  })

  it('a signed-in flag without an id counts as signed out', async () => {
    const store = await freshStore()
    store.user = { email: 'x@example.com' }
    store.isLoggedIn = true
    await store.loadPhrases()
    expect(fake.callsOf('get_all_phrases')).toEqual([{}])
  })

  it('addPhrase sends the editor fields, empty optional ones as null', async () => {
    const store = await freshStore()
    await store.addPhrase({ text: 'Hello', title: '', title_color: undefined, group_id: 'g1', hotkey: '' })
    expect(fake.callsOf('create_phrase')).toEqual([{ text: 'Hello', title: null, title_color: null, group_id: 'g1', hotkey: null }])
  })

  it.each([
    ['an empty text', { text: '', group_id: 'g1' }],
    ['a blank text', { text: '  \n', group_id: 'g1' }],
    ['no text', { group_id: 'g1' }],
    ['no group', { text: 'Hi' }],
    ['an empty group', { text: 'Hi', group_id: '' }],
  ])('addPhrase refuses %s without calling the native side', async (_name, record) => {
    const store = await freshStore()
    await expect(store.addPhrase(record)).rejects.toThrow(Error)
    expect(fake.calls).toHaveLength(0)
    expect(hotkeyRuns).toHaveLength(0)
  })

  it('updatePhrase marks the record dirty with a fresh change time', async () => {
    const store = await freshStore()
    await store.updatePhrase('p1', { ...phrase('other'), text: 'edited' })
    const [{ phrase: sent }] = fake.callsOf('update_phrase')
    expect(sent).toMatchObject({ id: 'p1', text: 'edited', is_dirty: 1 })
    expect(sent.updated_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/)
    expect(sent.updated_at).not.toBe(phrase('p1').updated_at)
  })

  it.each([
    ['signed out, record without owner', false, {}, ''],
    ['signed in, record without owner', true, {}, 'u-1'],
    ['record with its own owner', true, { user_id: 'guest' }, 'guest'],
  ])('updateGroup and updateCategory fill the defaults (%s)', async (_name, signedIn, extra, owner) => {
    const store = await freshStore()
    if (signedIn) signIn(store)
    await store.updateGroup('g1', { name: 'G', ...extra })
    await store.updateCategory('c1', { name: 'C', ...extra })
    const [{ group }] = fake.callsOf('update_group')
    const [{ category }] = fake.callsOf('update_category')
    expect(group).toMatchObject({ id: 'g1', user_id: owner, color: '', sort_order: 0, is_deleted: 0, deleted_at: null, is_dirty: 1 })
    expect(category).toMatchObject({ id: 'c1', user_id: owner, color: '', is_deleted: 0, deleted_at: null, is_dirty: 1 })
    expect(category).not.toHaveProperty('sort_order')
  })

  it('addGroup sends empty colour and null category, and resolves with the new group; copy resolves with the copy', async () => {
    const store = await freshStore()
    await expect(store.addGroup({ name: 'New', color: null, category_id: '' })).resolves.toEqual({ id: 'g-new', name: 'New' })
    expect(fake.callsOf('create_group')).toEqual([{ name: 'New', color: '', category_id: null }])
    await expect(store.copyPhraseToGroup('p1', 'g2')).resolves.toMatchObject({ id: 'p-copy', group_id: 'g2' })
    expect(fake.callsOf('copy_phrase_to_group')).toEqual([{ phrase_id: 'p1', target_group_id: 'g2' }])
  })

  // From a backup, only each row's entry and group are sent: the native side
  // takes the rest from the file's entry.
  it.each([
    ['its rows', undefined, (sent) => expect(sent.phrases.map((p) => p.text)).toEqual(['Hi', 'Lost', 'Bye'])],
    ['the backup entries of its rows', { backup: 3, entries: [0, 1, 2, 5] }, (sent) => {
      expect(sent.backup).toBe(3)
      expect(sent.phrases).toEqual([{ entry: 0, group_id: 'g1' }, { entry: 1, group_id: 'gone' }, { entry: 5, group_id: 'g2' }])
    }],
  ])('addPhrases sends %s, asks for the brief answer and gives each row as the full answer would: the record as stored, or its error', async (_, options, sentWas) => {
    const stamp = '2024-05-01T08:00:00.001Z'
    fake.on('create_phrases', {
      user_id: 'guest',
      created_at: stamp,
      rows: [{ id: 'n1', sort_order: 7 }, { error: 'FOREIGN KEY constraint failed' }, { id: 'n3', sort_order: 0 }],
    })
    const store = await freshStore()
    const answers = await store.addPhrases([
      { text: 'Hi', title: '', group_id: 'g1', hotkey: 'Ctrl+1' },
      { text: 'Lost', group_id: 'gone' },
      { text: '', group_id: 'g1' },
      { text: 'Bye', title: 'T', title_color: '#fff', group_id: 'g2' },
    ], options)
    const [sent] = fake.callsOf('create_phrases')
    expect(sent.brief).toBe(true)
    sentWas(sent)
    const stored = (id, fields, order) => ({
      phrase: {
        id, user_id: 'guest', text: fields.text, title: fields.title ?? null, title_color: fields.title_color ?? null,
        group_id: fields.group_id, hotkey: fields.hotkey ?? null, sort_order: order, is_deleted: 0, deleted_at: null,
        is_dirty: 1, created_at: stamp, updated_at: stamp,
      },
    })
    expect(answers).toEqual([
      stored('n1', { text: 'Hi', group_id: 'g1', hotkey: 'Ctrl+1' }, 7),
      { error: 'FOREIGN KEY constraint failed' },
      { error: 'A phrase needs a text' },
      stored('n3', { text: 'Bye', title: 'T', title_color: '#fff', group_id: 'g2' }, 0),
    ])
    // The same keys in the same order as the stored record the full answer holds.
    expect(Object.keys(answers[0].phrase)).toEqual(Object.keys(phrase('p1')))
  })

  it.each([
    ['no rows returned by a query that expected to return at least one row'],
    ['RowNotFound'],
  ])('deleteGroup of a group that is gone rejects with its own message (%s)', async (text) => {
    fake.on('delete_group', () => { throw text })
    const store = await freshStore()
    const error = await store.deleteGroup('gone').catch((e) => e)
    expect(error.message).toBe('该分组不存在，无法删除')
    expect(error.originalError).toBe(text)
  })
})

describe('loads and search', () => {
  it.each(LOADS.map((c, i) => [c, ['loadPhrases', 'loadGroups', 'loadCategories'][i], ['phrases', 'groups', 'categories'][i]]))(
    '%s failing keeps the previous list and does not reject', async (command, action, list) => {
      const store = await freshStore()
      await store[action]()
      const before = store[list]
      fake.on(command, () => { throw 'disk I/O error' })
      await expect(store[action]()).resolves.toBeUndefined()
      expect(store[list]).toBe(before)
      expect(before.length).toBeGreaterThan(0)
    })

  it('the phrases an import created go where a reload puts them, none twice', async () => {
    const row = (id, group_id) => ({ id, group_id })
    const store = await freshStore()
    store.phrases = [row('a1', 'ga'), row('a2', 'ga'), row('c1', 'gc')]
    // gb is new to the list; a2 came in by a reload while the import ran.
    store.placeCreatedPhrases([row('c2', 'gc'), row('b1', 'gb'), row('a2', 'ga'), row('a3', 'ga'), row('b2', 'gb')])
    expect(store.phrases.map((p) => p.id)).toEqual(['a1', 'a2', 'a3', 'b1', 'b2', 'c1', 'c2'])
    const list = store.phrases
    store.placeCreatedPhrases([row('a1', 'ga')])
    expect(store.phrases).toBe(list)
  })

  it('a change whose reload fails still resolves and keeps the old list', async () => {
    const store = await freshStore()
    await store.loadPhrases()
    fake.on('get_all_phrases', () => { throw 'database is locked' })
    await expect(store.deletePhrase('p1')).resolves.toBeUndefined()
    expect(store.phrases.map((p) => p.id)).toEqual(['p1', 'p2'])
  })

  it('searchPhrases answers the matches unchanged in the lists, and an empty list on failure', async () => {
    fake.on('search_phrases', [phrase('p2')])
    const store = await freshStore()
    await expect(store.searchPhrases(' 50% ')).resolves.toEqual([phrase('p2')])
    expect(fake.callsOf('search_phrases')).toEqual([{ query: ' 50% ' }])
    expect(store.phrases).toEqual([])
    fake.on('search_phrases', () => { throw 'boom' })
    await expect(store.searchPhrases('x')).resolves.toEqual([])
  })

  it('logs counts, never the phrase texts', async () => {
    const store = await freshStore()
    await store.addPhrase({ text: 'secret reply', group_id: 'g1' })
    const logged = JSON.stringify(console.log.mock.calls)
    expect(logged).not.toContain('secret reply')
    expect(logged).not.toContain('text p1')
    expect(console.log).toHaveBeenCalledWith('加载的短语列表:', 2)
  })
})
