// Stand-ins for the services the application store calls, shared by the store
// tests through vi.mock: tokens in memory, the account requests, the hotkey
// service (recording which phrases each run saw) and the update run.
import { vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'

export const tokens = { access: null, refresh: null }

export const tokensModule = {
  getAccessToken: vi.fn(async () => tokens.access),
  getRefreshToken: vi.fn(async () => tokens.refresh),
  setTokens: vi.fn(async ({ accessToken, refreshToken } = {}) => {
    if (accessToken) tokens.access = accessToken
    if (refreshToken) tokens.refresh = refreshToken
  }),
  clearTokens: vi.fn(async () => {
    tokens.access = null
    tokens.refresh = null
  }),
}

export const API_BASE_URL = 'https://cloud.test/api'

export const apiModule = {
  appConfig: { API_BASE_URL },
  loadAppConfig: vi.fn(async () => ({ API_BASE_URL })),
  AuthService: {
    refresh_token: vi.fn(async () => ({ access_token: 'new-access' })),
    logout: vi.fn(async () => tokensModule.clearTokens()),
  },
}

// Each run records the ids of the phrases it read when it ran.
export const hotkeyRuns = []

export const shortcutModule = {
  globalShortcutService: {
    registerAllPhraseShortcuts: vi.fn(async (getPhrases) => {
      hotkeyRuns.push(getPhrases().map((p) => p.id))
    }),
    registerPhraseShortcutsIfOwnersMoved: vi.fn(async () => {}),
    getCurrentShortcut: vi.fn(() => null),
  },
}

// The real guard shape: the store hands its isCheckingUpdate ref to each run.
export const updateRun = vi.fn(async () => {})
export const updateModule = {
  checkForUpdates: vi.fn(async (busy) => {
    if (busy.value) return
    busy.value = true
    try {
      await updateRun()
    } finally {
      busy.value = false
    }
  }),
}

export function resetServices() {
  tokens.access = null
  tokens.refresh = null
  hotkeyRuns.length = 0
  for (const mod of [tokensModule, apiModule, apiModule.AuthService, shortcutModule.globalShortcutService]) {
    for (const fn of Object.values(mod)) if (vi.isMockFunction(fn)) fn.mockClear()
  }
  apiModule.AuthService.refresh_token.mockImplementation(async () => ({ access_token: 'new-access' }))
  updateRun.mockReset()
  updateRun.mockImplementation(async () => {})
}

// A fresh store container for each test; the previous test's store is ended,
// so that its timers and listeners do not act in the next test.
let lastStore = null
export async function freshStore() {
  lastStore?.$dispose()
  setActivePinia(createPinia())
  const { useAppStore } = await import('../../shell/stores/app.js')
  lastStore = useAppStore()
  return lastStore
}

export const ACCOUNT = { id: 'u-1', email: 'ann@example.com', display_name: 'Ann', avatar_url: null, provider: 'email' }

export function signInStored(account = ACCOUNT) {
  localStorage.setItem('user', JSON.stringify(account))
}

// Small library fixtures in the native answer shape.
export const phrase = (id, extra = {}) => ({ id, user_id: 'guest', text: `text ${id}`, title: null, title_color: null,
  group_id: 'g1', hotkey: null, sort_order: 0, is_deleted: 0, deleted_at: null, is_dirty: 0,
  created_at: '2026-01-01T00:00:00Z', updated_at: '2026-01-01T00:00:00Z', ...extra })

// Names of the commands called so far, in order, without the plugin calls.
export function commandNames(fake) {
  return fake.calls.map(([c]) => c).filter((c) => !c.startsWith('plugin:'))
}
