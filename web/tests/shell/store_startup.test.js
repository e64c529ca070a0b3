// The application store's start-up and its settings: the order of `init`, what
// each stored key restores, and the AI reply switch.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fake } from '../support/fake_native.js'
import { ACCOUNT, apiModule, commandNames, freshStore, hotkeyRuns, phrase, resetServices, signInStored, tokens, updateRun } from './store_helpers.js'

vi.mock('../../shell/services/tokens.js', async () => (await import('./store_helpers.js')).tokensModule)
vi.mock('../../shell/services/api.js', async () => (await import('./store_helpers.js')).apiModule)
vi.mock('../../shell/services/globalShortcut.js', async () => (await import('./store_helpers.js')).shortcutModule)
vi.mock('../../shell/services/update.js', async () => (await import('./store_helpers.js')).updateModule)

beforeEach(() => {
  resetServices()
  vi.useFakeTimers()
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
  fake.on('get_all_phrases', [phrase('p1', { hotkey: 'Ctrl+1' })])
  fake.on('get_all_groups', [{ id: 'g1', name: 'G' }])
  fake.on('get_all_categories', [{ id: 'c1', name: 'C' }])
  fake.on('get_attach_to_browser', false)
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('init', () => {
  it('with nothing stored: defaults, the guest library, hotkeys, the poll, and the update check 3 s later', async () => {
    const store = await freshStore()
    await store.init()

    expect(store.locale).toBe('en')
    expect(store.translateSettings).toEqual({ targetLanguage: 'en', sendAfterTranslate: true })
    expect(store.autoAttachEnabled).toBe(true)
    expect(store.attachToBrowser).toBe(false)
    expect(localStorage.getItem('attachToBrowser')).toBe('false')
    expect(store.aiReplyEnabled).toBe(false)
    expect(store.isLoggedIn).toBe(false)
    // Order: browser setting, then categories, groups, phrases; no capture.
    expect(commandNames(fake)).toEqual(['get_attach_to_browser', 'get_all_categories', 'get_all_groups', 'get_all_phrases'])
    for (const args of fake.calls.map(([, a]) => a)) expect(args).not.toHaveProperty('user_id')
    expect(store.phrases.map((p) => p.id)).toEqual(['p1'])
    expect(hotkeyRuns).toEqual([['p1']])
    expect(apiModule.AuthService.refresh_token).not.toHaveBeenCalled()

    await vi.advanceTimersByTimeAsync(1999)
    expect(fake.callsOf('get_active_im_window')).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(fake.callsOf('get_active_im_window')).toHaveLength(1)
    expect(updateRun).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1000)
    expect(updateRun).toHaveBeenCalledTimes(1)
  })

  it.each([
    ['locale empty', { locale: '' }, (s) => expect(s.locale).toBe('en')],
    ['locale ja', { locale: 'ja' }, (s) => expect(s.locale).toBe('ja')],
    ['translate target only', { translate_settings: '{"targetLanguage":"ja"}' },
      (s) => expect(s.translateSettings).toEqual({ targetLanguage: 'ja', sendAfterTranslate: true })],
    ['translate settings not JSON', { translate_settings: '{oops' },
      (s) => {
        expect(s.translateSettings).toEqual({ targetLanguage: 'en', sendAfterTranslate: true })
        expect(console.error).toHaveBeenCalledWith('Failed to load translate settings:', expect.anything())
      }],
    ['autoAttachEnabled "yes"', { autoAttachEnabled: 'yes' }, (s) => expect(s.autoAttachEnabled).toBe(false)],
    ['autoAttachEnabled empty', { autoAttachEnabled: '' }, (s) => expect(s.autoAttachEnabled).toBe(false)],
    ['autoAttachEnabled "true"', { autoAttachEnabled: 'true' }, (s) => expect(s.autoAttachEnabled).toBe(true)],
    ['aiReplyEnabled "false"', { aiReplyEnabled: 'false' }, (s) => {
      expect(s.aiReplyEnabled).toBe(false)
      expect(fake.callsOf('selection_start')).toHaveLength(0)
    }],
    ['aiReplyEnabled "true"', { aiReplyEnabled: 'true' }, (s) => {
      expect(s.aiReplyEnabled).toBe(true)
      expect(fake.callsOf('selection_start')).toHaveLength(1)
    }],
  ])('%s', async (_name, stored, check) => {
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v)
    const store = await freshStore()
    await store.init()
    check(store)
  })

  it('hands a stored browser setting to the native side instead of reading it', async () => {
    localStorage.setItem('attachToBrowser', 'true')
    const store = await freshStore()
    await store.init()
    expect(store.attachToBrowser).toBe(true)
    expect(fake.callsOf('set_attach_to_browser')).toEqual([{ include_browsers: true }])
    expect(fake.callsOf('get_attach_to_browser')).toHaveLength(0)
  })

  it('keeps the previous browser value and stores nothing when the native read fails', async () => {
    fake.on('get_attach_to_browser', () => { throw 'Browser attach settings not initialized' })
    const store = await freshStore()
    await store.init()
    expect(store.attachToBrowser).toBe(false)
    expect(localStorage.getItem('attachToBrowser')).toBeNull()
    expect(console.error).toHaveBeenCalledWith('Failed to initialize attach to browser status:', 'Browser attach settings not initialized')
    expect(fake.callsOf('get_all_phrases')).toHaveLength(1)
  })

  it('signed in: refreshes the tokens after restoring the user, then loads the account library', async () => {
    signInStored()
    tokens.refresh = 'r-1'
    const order = []
    apiModule.AuthService.refresh_token.mockImplementation(async () => { order.push('refresh') })
    fake.on('get_all_categories', (args) => { order.push(`categories:${args.user_id}`); return [] })
    const store = await freshStore()
    await store.init()
    expect(order).toEqual(['refresh', 'categories:u-1'])
    expect(store.user).toEqual(ACCOUNT)
    expect(store.isLoggedIn).toBe(true)
  })

  it('signed in without a refresh token: no refresh', async () => {
    signInStored()
    const store = await freshStore()
    await store.init()
    expect(apiModule.AuthService.refresh_token).not.toHaveBeenCalled()
  })

  it('a refresh that fails (network) warns, keeps the account and its tokens, and start-up goes on', async () => {
    signInStored()
    tokens.access = 'a-1'
    tokens.refresh = 'r-1'
    apiModule.AuthService.refresh_token.mockRejectedValue(new TypeError('network down'))
    const store = await freshStore()
    await store.init()
    expect(console.warn).toHaveBeenCalledWith('初始化时刷新访问令牌失败:', expect.any(TypeError))
    expect(store.isLoggedIn).toBe(true)
    expect(tokens).toEqual({ access: 'a-1', refresh: 'r-1' })
    expect(fake.callsOf('get_all_phrases')).toEqual([{ user_id: 'u-1' }])
  })

  it('a second init with AI reply on logs the refusal and keeps capture on', async () => {
    localStorage.setItem('aiReplyEnabled', 'true')
    let running = false
    fake.on('selection_start', () => {
      if (running) throw '划词功能已开启'
      running = true
      return false
    })
    const store = await freshStore()
    await store.init()
    await store.init()
    expect(fake.callsOf('selection_start')).toHaveLength(2)
    expect(console.error).toHaveBeenCalledWith('Failed to initialize AI reply status:', '划词功能已开启')
    expect(store.aiReplyEnabled).toBe(true)
    // Each run schedules its own update check; the guard lets one run at a time.
    let finish
    updateRun.mockImplementation(() => new Promise((r) => { finish = r }))
    await vi.advanceTimersByTimeAsync(3000)
    expect(updateRun).toHaveBeenCalledTimes(1)
    expect(store.isCheckingUpdate).toBe(true)
    finish()
    await vi.advanceTimersByTimeAsync(0)
    expect(store.isCheckingUpdate).toBe(false)
  })
})

describe('members', () => {
  it('offers every state member with its initial value and every action', async () => {
    const store = await freshStore()
    expect({
      locale: store.locale, phrases: store.phrases, groups: store.groups, categories: store.categories,
      attachedApp: store.attachedApp, user: store.user, isLoggedIn: store.isLoggedIn,
      autoAttachEnabled: store.autoAttachEnabled, translateSettings: store.translateSettings,
      attachToBrowser: store.attachToBrowser, aiReplyEnabled: store.aiReplyEnabled,
      isCheckingUpdate: store.isCheckingUpdate, autoSyncInterval: store.autoSyncInterval, isSyncing: store.isSyncing,
    }).toEqual({
      locale: 'en', phrases: [], groups: [], categories: [], attachedApp: null, user: null, isLoggedIn: false,
      autoAttachEnabled: true, translateSettings: { targetLanguage: 'en', sendAfterTranslate: true },
      attachToBrowser: false, aiReplyEnabled: false, isCheckingUpdate: false, autoSyncInterval: 300000, isSyncing: false,
    })
    const actions = ['setLocale', 'init', 'loadTranslateSettings', 'updateTranslateSettings', 'toggleAIReply',
      'loadPhrases', 'addPhrase', 'updatePhrase', 'deletePhrase', 'movePhraseToGroup', 'copyPhraseToGroup',
      'reorderPhrases', 'pinPhraseToTop', 'searchPhrases', 'loadGroups', 'addGroup', 'updateGroup', 'deleteGroup',
      'reorderGroups', 'loadCategories', 'addCategory', 'updateCategory', 'deleteCategory',
      'sendTextToApp', 'pasteTextToApp', 'copyToClipboard', 'startAutoAttach', 'toggleAutoAttach', 'toggleAttachToBrowser',
      'setUser', 'logout', 'loadUser', 'syncData', 'getLastSyncTime', 'checkDirtyData', 'performAutoSync',
      'startAutoSync', 'stopAutoSync', 'checkForUpdates', 'registerAllPhraseShortcuts']
    for (const name of actions) expect(typeof store[name], name).toBe('function')
    // Start-up steps stay inside the store.
    for (const name of ['reloadLibrary', 'restoreLocale', 'restoreAIReply', 'restoreAutoAttach', 'restoreAttachToBrowser']) {
      expect(store[name], name).toBeUndefined()
    }
  })
})

describe('settings', () => {
  it('setLocale stores the code as given', async () => {
    const store = await freshStore()
    store.setLocale('zh-TW')
    expect(store.locale).toBe('zh-TW')
    expect(localStorage.getItem('locale')).toBe('zh-TW')
  })

  it('updateTranslateSettings overlays the changes and stores the whole record; unknown stored fields ride along', async () => {
    localStorage.setItem('translate_settings', '{"targetLanguage":"ko","extra":1}')
    const store = await freshStore()
    store.loadTranslateSettings()
    store.updateTranslateSettings({ sendAfterTranslate: false })
    expect(JSON.parse(localStorage.getItem('translate_settings')))
      .toEqual({ targetLanguage: 'ko', sendAfterTranslate: false, extra: 1 })
  })

  it.each([
    [false, 'selection_start', true, 'true'],
    [true, 'selection_stop', false, 'false'],
  ])('toggleAIReply from %s calls %s and stores the new value', async (from, command, to, stored) => {
    const store = await freshStore()
    store.aiReplyEnabled = from
    await expect(store.toggleAIReply()).resolves.toBe(to)
    expect(fake.callsOf(command)).toHaveLength(1)
    expect(store.aiReplyEnabled).toBe(to)
    expect(localStorage.getItem('aiReplyEnabled')).toBe(stored)
  })

  it('toggleAIReply refused: rejects with the native text, nothing changes', async () => {
    fake.on('selection_start', () => { throw '划词功能已开启' })
    const store = await freshStore()
    await expect(store.toggleAIReply()).rejects.toBe('划词功能已开启')
    expect(store.aiReplyEnabled).toBe(false)
    expect(localStorage.getItem('aiReplyEnabled')).toBeNull()
  })
})
