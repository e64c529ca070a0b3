import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fake } from '../support/fake_native.js'

const tokens = { setTokens: vi.fn(async () => {}), clearTokens: vi.fn(async () => {}) }
const auth = { getCurrentUser: vi.fn() }
vi.mock('../../native/settings.js', () => ({
  loadSettings: async () => ({ oauth_client_id: '123456789012-abc.apps.googleusercontent.com', google_auth_endpoint: 'https://accounts.example/' }),
}))
vi.mock('../../shell/services/tokens.js', () => tokens)
vi.mock('../../shell/services/api.js', () => ({
  AuthService: auth,
  appConfig: { OAUTH_CALLBACKS: { google: 'https://cloud.example/auth/google/callback' } },
  loadAppConfig: async () => {},
}))
vi.mock('../../shell/i18n/errors.js', () => ({
  errorTexts: {
    oauthTimeout: () => 'Authentication timeout',
    oauthGoogleFailed: () => 'Google OAuth authentication failed',
    authGetUserInfoFailed: () => 'Failed to get user information',
  },
}))

const USER = { id: 'u1', email: 'a@b.co', display_name: 'A', avatar_url: null, provider: 'google' }
const ok = { access_token: 'at', refresh_token: 'rt', provider: 'google' }

let OAuthService, server
beforeEach(async () => {
  vi.resetModules()
  vi.useFakeTimers()
  tokens.setTokens.mockClear()
  tokens.clearTokens.mockClear()
  auth.getCurrentUser.mockReset()
  for (const m of ['log', 'warn', 'error']) vi.spyOn(console, m).mockImplementation(() => {})
  ;({ OAuthService } = await import('../../settings/oauth.js'))
  ;({ authCallbackServer: server } = await import('../../settings/authCallbackServer.js'))
})
afterEach(() => vi.useRealTimers())

// Lets promises run (the timers are fake) until `done` holds.
async function settle(done) {
  for (let i = 0; i < 50 && !done(); i++) await vi.advanceTimersByTimeAsync(0)
  expect(done()).toBe(true)
}

// Starts an attempt and waits until it listens for its outcome.
async function attempt() {
  const result = OAuthService.loginWithGoogle()
  result.catch(() => {})
  await settle(() => typeof server.authSuccessCallback === 'function')
  return { result }
}

describe('Google sign-in', () => {
  it('opens the consent page with the five query keys in order', async () => {
    vi.setSystemTime(new Date('2026-03-01T09:05:02Z'))
    await attempt()
    expect(fake.callsOf('plugin:shell|open')).toHaveLength(1)
    expect(fake.callsOf('plugin:shell|open')[0].path).toBe(
      'https://accounts.example/o/oauth2/auth?client_id=123456789012-abc.apps.googleusercontent.com' +
        '&redirect_uri=https%3A%2F%2Fcloud.example%2Fauth%2Fgoogle%2Fcallback&response_type=code' +
        '&scope=openid%20profile%20email&state=google_1772355902000',
    )
  })

  it('keeps the tokens and answers the user; the slots are empty afterwards', async () => {
    auth.getCurrentUser.mockResolvedValue(USER)
    const { result } = await attempt()
    fake.emit('auth-success', { ...ok, provider: 'Google' })
    fake.emit('auth-success', ok)
    await expect(result).resolves.toEqual(USER)
    expect(tokens.setTokens.mock.calls).toEqual([[{ accessToken: 'at', refreshToken: 'rt' }]])
    expect([server.authSuccessCallback, server.authErrorCallback]).toEqual([null, null])
    // A late event finds no callback and signs nobody in.
    fake.emit('auth-success', ok)
    expect(tokens.setTokens).toHaveBeenCalledTimes(1)
    expect(JSON.stringify(console.log.mock.calls)).not.toContain('"at"')
  })

  it.each([
    ['the user cannot be fetched', () => auth.getCurrentUser.mockRejectedValue(new Error('offline'))],
    ['the user names no account', () => auth.getCurrentUser.mockResolvedValue({ email: 'a@b.co' })],
  ])('fails and keeps no token when %s', async (_, arrange) => {
    arrange()
    const { result } = await attempt()
    fake.emit('auth-success', ok)
    await expect(result).rejects.toThrow('Failed to get user information')
    expect(tokens.clearTokens).toHaveBeenCalled()
  })

  it("fails on Google's error and on the time-out; other providers are ignored", async () => {
    let { result } = await attempt()
    fake.emit('auth-error', { message: 'denied', provider: 'unknown' })
    fake.emit('auth-error', { message: 'denied', provider: 'google' })
    await expect(result).rejects.toThrow('Google OAuth authentication failed')

    ;({ result } = await attempt())
    await vi.advanceTimersByTimeAsync(300000)
    await expect(result).rejects.toThrow('Authentication timeout')
    expect(server.authSuccessCallback).toBeNull()
  })

  it("a second attempt takes the events; the first one's time-out leaves the second's slots", async () => {
    auth.getCurrentUser.mockResolvedValue(USER)
    const { result: first } = await attempt()
    const firstCallback = server.authSuccessCallback
    await vi.advanceTimersByTimeAsync(1000)
    const second = OAuthService.loginWithGoogle()
    second.catch(() => {})
    await settle(() => server.authSuccessCallback !== firstCallback)
    await vi.advanceTimersByTimeAsync(299000)
    await expect(first).rejects.toThrow('Authentication timeout')
    expect(server.authSuccessCallback).toBeTypeOf('function')
    fake.emit('auth-success', ok)
    await expect(second).resolves.toEqual(USER)
    expect(fake.listenerCount('auth-success')).toBe(1)
  })

  it('undoes the first subscription when the second fails', async () => {
    const listen = window.__PELLORIN__.listen
    window.__PELLORIN__.listen = vi.fn(async (event, handler) => {
      if (event === 'auth-error') throw 'listen refused'
      return listen(event, handler)
    })
    await expect(OAuthService.loginWithGoogle()).rejects.toBe('listen refused')
    expect(fake.listenerCount('auth-success')).toBe(0)
    expect(server.isListening).toBe(false)
    expect(fake.callsOf('plugin:shell|open')).toHaveLength(0)
  })
})
