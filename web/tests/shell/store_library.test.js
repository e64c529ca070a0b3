// The library actions: which command each calls with which arguments, the
// user rule for `user_id`, the reloads and hotkey runs that follow, and the
// failure paths.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fake } from '../support/fake_native.js'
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
})

afterEach(() => vi.restoreAllMocks())

// Each action: how it is called, the command, what follows it (loads in order,
// then whether the hotkeys are registered anew).
const ACTIONS = [
  ['addPhrase', (s) => s.addPhrase({ text: 'Hi', group_id: 'g1' }), 'create_phrase', ['get_all_phrases'], true],
  ['updatePhrase', (s) => s.updatePhrase('p1', phrase('p1')), 'update_phrase', ['get_all_phrases'], true],
  ['deletePhrase', (s) => s.deletePhrase('p1'), 'delete_phrase', ['get_all_phrases'], true],
  ['movePhraseToGroup', (s) => s.movePhraseToGroup('p1', 'g2'), 'move_phrase_to_group', ['get_all_phrases'], false],
  ['copyPhraseToGroup', (s) => s.copyPhraseToGroup('p1', 'g2'), 'copy_phrase_to_group', ['get_all_phrases'], true],
  ['reorderPhrases', (s) => s.reorderPhrases([['p2', 1], ['p1', 2]]), 'reorder_phrases', ['get_all_phrases'], false],
  ['pinPhraseToTop', (s) => s.pinPhraseToTop('p2'), 'pin_phrase_to_top', ['get_all_phrases'], false],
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
      await run(store)
      expect(commandNames(fake)).toEqual([command, ...reloads])
      expect(hotkeyRuns).toHaveLength(hotkeys ? 1 : 0)
      if (hotkeys) expect(hotkeyRuns[0]).toEqual(['p1', 'p2'])
    })

  it.each(ACTIONS)('%s, refused by the native side, rejects with its text and reloads nothing',
    async (_name, run, command) => {
      fake.on(command, () => { throw 'database is locked' })
      const store = await freshStore()
      await expect(run(store)).rejects.toBe('database is locked')
      expect(commandNames(fake)).toEqual([command])
      expect(hotkeyRuns).toHaveLength(0)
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
