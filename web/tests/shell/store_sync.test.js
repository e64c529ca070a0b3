// Synchronisation scheduling: the timer's start, stop and period, the guard of
// the timed runs, and the two read-outs of the settings view.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fake } from '../support/fake_native.js'
import { ACCOUNT, API_BASE_URL, commandNames, freshStore, hotkeyRuns, phrase, resetServices, signInStored, tokens } from './store_helpers.js'

vi.mock('../../shell/services/tokens.js', async () => (await import('./store_helpers.js')).tokensModule)
vi.mock('../../shell/services/api.js', async () => (await import('./store_helpers.js')).apiModule)
vi.mock('../../shell/services/globalShortcut.js', async () => (await import('./store_helpers.js')).shortcutModule)
vi.mock('../../shell/services/update.js', async () => (await import('./store_helpers.js')).updateModule)

const PERIOD = 300000
const syncs = () => fake.callsOf('sync_data').length
const tick = (ms) => vi.advanceTimersByTimeAsync(ms)

beforeEach(() => {
  resetServices()
  vi.useFakeTimers()
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
  fake.on('get_all_phrases', [phrase('p1', { user_id: 'u-1' })])
  fake.on('get_all_groups', [])
  fake.on('get_all_categories', [])
  fake.on('sync_data', '同步完成：已拉取服务端变更')
  tokens.access = 'a-1'
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

async function signedInStore() {
  signInStored()
  const store = await freshStore()
  store.loadUser()
  return store
}

describe('timer', () => {
  it('start-up with a stored user: no sync during start-up, then one every period', async () => {
    signInStored()
    const store = await freshStore()
    await store.init()
    expect(syncs()).toBe(0)
    expect(console.log).toHaveBeenCalledWith('自动同步已启动，间隔: 5 分钟')
    await tick(PERIOD - 1)
    expect(syncs()).toBe(0)
    await tick(1)
    expect(syncs()).toBe(1)
    await tick(PERIOD)
    expect(syncs()).toBe(2)
  })

  it('sign-in: one sync at once; the timer counts from when it ended', async () => {
    let finish
    fake.on('sync_data', () => new Promise((r) => { finish = r }))
    const store = await freshStore()
    const signingIn = store.setUser(ACCOUNT)
    await tick(0)
    expect(syncs()).toBe(1)
    await tick(PERIOD + 1000) // the first sync hangs: no timer yet
    expect(syncs()).toBe(1)
    finish('数据已是最新，无需同步')
    await signingIn
    await tick(PERIOD - 1)
    expect(syncs()).toBe(1)
    await tick(1)
    expect(syncs()).toBe(2)
  })

  it('a timed sync longer than the period: the tick inside it is dropped, none made up', async () => {
    const store = await signedInStore()
    let finish
    fake.on('sync_data', () => new Promise((r) => { finish = r }))
    await tick(PERIOD)
    expect(store.isSyncing).toBe(true)
    await tick(PERIOD)
    expect(syncs()).toBe(1)
    finish('ok')
    await tick(0)
    expect(store.isSyncing).toBe(false)
    await tick(PERIOD - 1)
    expect(syncs()).toBe(1)
    await tick(1)
    expect(syncs()).toBe(2)
  })

  it('startAutoSync while running stops the old timer and begins a full period', async () => {
    const store = await signedInStore()
    await tick(PERIOD / 2)
    store.startAutoSync()
    expect(console.log).toHaveBeenCalledWith('自动同步已停止')
    await tick(PERIOD / 2)
    expect(syncs()).toBe(0)
    await tick(PERIOD / 2)
    expect(syncs()).toBe(1)
  })

  it('nobody signed in: start and perform do nothing, stop logs nothing', async () => {
    const store = await freshStore()
    store.startAutoSync()
    await store.performAutoSync()
    store.stopAutoSync()
    await tick(PERIOD * 2)
    expect(syncs()).toBe(0)
    expect(console.log).not.toHaveBeenCalled()
  })

  it('a failed timed sync is logged, reloads nothing, and the next one comes a period later', async () => {
    const store = await signedInStore()
    fake.on('sync_data', () => { throw '推送数据失败: 未知错误' })
    await tick(PERIOD)
    expect(console.error).toHaveBeenCalledWith('自动同步失败:', '推送数据失败: 未知错误')
    expect(store.isSyncing).toBe(false)
    expect(commandNames(fake)).toEqual(['sync_data'])
    await tick(PERIOD)
    expect(syncs()).toBe(2)
  })
})

describe('syncData', () => {
  it('passes user, server and token, then reloads the lists and the hotkeys, resolving with the answer', async () => {
    const store = await signedInStore()
    await expect(store.syncData(API_BASE_URL, 'a-1')).resolves.toBe('同步完成：已拉取服务端变更')
    expect(commandNames(fake)).toEqual(['sync_data', 'get_all_categories', 'get_all_groups', 'get_all_phrases'])
    expect(fake.callsOf('sync_data')).toEqual([{ user_id: 'u-1', server_url: API_BASE_URL, auth_token: 'a-1' }])
    expect(hotkeyRuns).toEqual([['p1']])
  })

  it('rejects with the native text and reloads nothing', async () => {
    fake.on('sync_data', () => { throw '响应数据为空' })
    const store = await signedInStore()
    await expect(store.syncData(API_BASE_URL)).rejects.toBe('响应数据为空')
    expect(fake.callsOf('sync_data')[0].auth_token).toBeNull()
    expect(commandNames(fake)).toEqual(['sync_data'])
    expect(hotkeyRuns).toHaveLength(0)
  })
})

describe('read-outs', () => {
  it.each([
    ['a time', () => '2026-03-01T10:00:00Z', '2026-03-01T10:00:00Z'],
    ['never synchronised', () => null, null],
    ['a failure', () => { throw 'database is locked' }, null],
  ])('getLastSyncTime with %s', async (_name, answer, expected) => {
    fake.on('get_last_sync_time', answer)
    const store = await signedInStore()
    await expect(store.getLastSyncTime()).resolves.toBe(expected)
    expect(fake.callsOf('get_last_sync_time')).toEqual([{ user_id: 'u-1' }])
  })

  it.each([
    ['dirty rows', () => true, true],
    ['nothing dirty', () => false, false],
    ['a failure: unknown, not "synced"', () => { throw 'database is locked' }, null],
  ])('checkDirtyData with %s', async (_name, answer, expected) => {
    fake.on('check_dirty_data', answer)
    const store = await signedInStore()
    await expect(store.checkDirtyData()).resolves.toBe(expected)
    expect(fake.callsOf('check_dirty_data')).toEqual([{ user_id: 'u-1' }])
  })
})
