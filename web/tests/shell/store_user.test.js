// Sign-in, sign-out and the restored account: what setUser accepts, the order
// of its steps, and the library each state addresses.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fake } from '../support/fake_native.js'
import { ACCOUNT, API_BASE_URL, commandNames, freshStore, hotkeyRuns, phrase, resetServices, signInStored, tokens, tokensModule } from './store_helpers.js'

vi.mock('../../shell/services/tokens.js', async () => (await import('./store_helpers.js')).tokensModule)
vi.mock('../../shell/services/api.js', async () => (await import('./store_helpers.js')).apiModule)
vi.mock('../../shell/services/globalShortcut.js', async () => (await import('./store_helpers.js')).shortcutModule)
vi.mock('../../shell/services/update.js', async () => (await import('./store_helpers.js')).updateModule)

const GUEST = [phrase('guest-1')]
const OWN = [phrase('own-1', { user_id: 'u-1' }), phrase('own-2', { user_id: 'u-1' })]

beforeEach(() => {
  resetServices()
  vi.useFakeTimers()
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
  // Each user's library, by the user_id key of the call.
  fake.on('get_all_phrases', (args) => (args.user_id === 'u-1' ? OWN : GUEST))
  fake.on('get_all_groups', [])
  fake.on('get_all_categories', [])
  fake.on('sync_data', '数据已是最新，无需同步')
  tokens.access = 'a-1'
  tokens.refresh = 'r-1'
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

async function guestStore() {
  const store = await freshStore()
  await store.loadPhrases()
  fake.calls.length = 0
  return store
}

describe('setUser', () => {
  it('stores the record, loads the account library, registers its hotkeys, syncs once, then starts the timer', async () => {
    const store = await guestStore()
    await store.setUser(ACCOUNT)

    expect(fake.callsOf('create_or_update_user')).toEqual([ACCOUNT])
    expect(store.user).toEqual(ACCOUNT)
    expect(store.isLoggedIn).toBe(true)
    expect(JSON.parse(localStorage.getItem('user'))).toEqual(ACCOUNT)
    expect(commandNames(fake)).toEqual(['create_or_update_user',
      'get_all_categories', 'get_all_groups', 'get_all_phrases',
      'sync_data', 'get_all_categories', 'get_all_groups', 'get_all_phrases'])
    expect(fake.callsOf('sync_data')).toEqual([{ user_id: 'u-1', server_url: API_BASE_URL, auth_token: 'a-1' }])
    expect(store.phrases.map((p) => p.id)).toEqual(['own-1', 'own-2'])
    expect(hotkeyRuns).toEqual([['own-1', 'own-2'], ['own-1', 'own-2']])
    expect(store.isSyncing).toBe(false)

    await vi.advanceTimersByTimeAsync(300000)
    expect(fake.callsOf('sync_data')).toHaveLength(2)
  })

  it.each([
    ['no record', null],
    ['no id', { ...ACCOUNT, id: undefined }],
    ['an empty id', { ...ACCOUNT, id: '' }],
    ['no e-mail', { ...ACCOUNT, email: undefined }],
    ['no provider', { ...ACCOUNT, provider: undefined }],
  ])('with %s: rejects before any native call, removes the tokens, the guest library stays', async (_name, account) => {
    const store = await guestStore()
    await expect(store.setUser(account)).rejects.toThrow(Error)
    expect(fake.calls).toHaveLength(0)
    expect(tokensModule.clearTokens).toHaveBeenCalledTimes(1)
    expect(tokens).toEqual({ access: null, refresh: null })
    expect(store.isLoggedIn).toBe(false)
    expect(store.user).toBeNull()
    expect(localStorage.getItem('user')).toBeNull()
    expect(store.phrases.map((p) => p.id)).toEqual(['guest-1'])
  })

  it('whose native user record fails: rejects with the native text, tokens removed, nothing reloaded, no timer', async () => {
    fake.on('create_or_update_user', () => { throw 'UNIQUE constraint failed: users.email' })
    const store = await guestStore()
    await expect(store.setUser(ACCOUNT)).rejects.toBe('UNIQUE constraint failed: users.email')
    expect(console.error).toHaveBeenCalledWith('Failed to create/update user in database:', 'UNIQUE constraint failed: users.email')
    expect(tokens).toEqual({ access: null, refresh: null })
    expect(store.isLoggedIn).toBe(false)
    expect(commandNames(fake)).toEqual(['create_or_update_user'])
    expect(hotkeyRuns).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(600000)
    expect(fake.callsOf('sync_data')).toHaveLength(0)
  })

  it('a first sync that fails only warns: signed in, account library shown, timer started', async () => {
    fake.on('sync_data', () => { throw '同步检查失败: 未知错误' })
    const store = await guestStore()
    await expect(store.setUser(ACCOUNT)).resolves.toBeUndefined()
    expect(console.warn).toHaveBeenCalledWith('登录后自动同步失败，但不影响登录流程:', '同步检查失败: 未知错误')
    expect(store.isLoggedIn).toBe(true)
    expect(store.phrases.map((p) => p.id)).toEqual(['own-1', 'own-2'])
    await vi.advanceTimersByTimeAsync(300000)
    expect(fake.callsOf('sync_data')).toHaveLength(2)
  })
})

describe('logout', () => {
  it('stops the timer, removes tokens and record, and shows the guest library with its hotkeys', async () => {
    const store = await guestStore()
    await store.setUser(ACCOUNT)
    hotkeyRuns.length = 0
    fake.calls.length = 0

    await store.logout()
    expect(store.user).toBeNull()
    expect(store.isLoggedIn).toBe(false)
    expect(localStorage.getItem('user')).toBeNull()
    expect(tokens).toEqual({ access: null, refresh: null })
    expect(commandNames(fake)).toEqual(['get_all_categories', 'get_all_groups', 'get_all_phrases'])
    for (const [, args] of fake.calls) expect(args).not.toHaveProperty('user_id')
    expect(hotkeyRuns).toEqual([['guest-1']])
    expect(console.log).toHaveBeenCalledWith('自动同步已停止')
    await vi.advanceTimersByTimeAsync(900000)
    expect(fake.callsOf('sync_data')).toHaveLength(0)
  })
})

describe('loadUser', () => {
  it.each([
    ['not JSON', '{broken'], ['JSON null', 'null'], ['a number', '42'], ['an empty list', '[]'], ['an empty record', '{}'],
    ['a record without its id', JSON.stringify({ email: 'a@b.c', provider: 'email' })],
    ['a record with a blank e-mail', JSON.stringify({ id: 'u-1', email: ' ', provider: 'email' })],
    ['a list holding the account', JSON.stringify([{ id: 'u-1', email: 'a@b.c', provider: 'email' }])],
  ])(
    'drops a stored record that is %s and stays signed out', async (_name, text) => {
      localStorage.setItem('user', text)
      const store = await freshStore()
      store.loadUser()
      expect(store.isLoggedIn).toBe(false)
      expect(store.user).toBeNull()
      expect(localStorage.getItem('user')).toBeNull()
      expect(console.error).toHaveBeenCalledWith('Failed to load user data:', expect.anything())
      // No timed sync for nobody.
      await vi.advanceTimersByTimeAsync(300000)
      expect(fake.callsOf('sync_data')).toHaveLength(0)
    })

  it('a stored account without tokens counts as signed in and its timed syncs carry no token', async () => {
    tokens.access = null
    tokens.refresh = null
    signInStored()
    const store = await freshStore()
    store.loadUser()
    expect(store.isLoggedIn).toBe(true)
    expect(fake.calls).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(300000)
    expect(fake.callsOf('sync_data')).toEqual([{ user_id: 'u-1', server_url: API_BASE_URL, auth_token: null }])
  })
})
