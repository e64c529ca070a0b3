import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fetch } from '../../native/http.js'
import { fake } from '../support/fake_native.js'
import { until } from '../support/wait.js'
import { AuthService, apiRequest, appConfig, loadAppConfig } from '../../shell/services/api.js'
import { getAccessToken, getRefreshToken, resetTokenStoreForTests, setTokens } from '../../shell/services/tokens.js'
import { errorTexts } from '../../shell/i18n/errors.js'

vi.mock('../../native/http.js', () => ({ fetch: vi.fn() }))
vi.mock('../../native/settings.js', () => ({
  loadSettings: async () => ({
    cloud_origin: 'https://cloud.test',
    website_url: 'https://www.test/',
    customer_service_url: 'https://help.test/chat',
  }),
}))

// Answers every request with reply(url, init): { status, body } (body as JSON
// unless a text), or 'hang' for a head that never arrives until the signal aborts.
function serve(reply) {
  const requests = []
  fetch.mockImplementation((url, init) => {
    requests.push({ url, method: init.method, headers: init.headers, body: init.body && JSON.parse(init.body) })
    const r = reply(url, init)
    if (r === 'hang') {
      return new Promise((_, reject) => init.signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))))
    }
    if (r instanceof Error) return Promise.reject(r)
    const text = typeof r.body === 'string' ? r.body : JSON.stringify(r.body ?? {})
    return Promise.resolve(new Response(text, { status: r.status ?? 200 }))
  })
  return requests
}

const ok = (data, extra = {}) => ({ status: 200, body: { success: true, data, ...extra } })

async function tokens() {
  return [await getAccessToken(), await getRefreshToken()]
}

beforeEach(() => {
  resetTokenStoreForTests()
  fetch.mockReset()
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('appConfig', () => {
  it('is formed from the settings', async () => {
    await loadAppConfig()
    expect(appConfig).toEqual({
      API_BASE_URL: 'https://cloud.test/api',
      OAUTH_CALLBACKS: { google: 'https://cloud.test/auth/google/callback' },
      EXTERNAL_LINKS: {
        website: 'https://www.test/',
        customerService: 'https://help.test/chat',
        importTemplate: 'https://cloud.test/api/template/download',
      },
    })
  })
})

describe('apiRequest', () => {
  it('sends JSON headers, and the bearer token only when one is stored', async () => {
    const requests = serve(() => ({ status: 500 }))
    await apiRequest('/auth/me')
    await setTokens({ accessToken: 'tok' })
    await apiRequest('/auth/x', { method: 'POST', body: '{}', headers: { 'X-A': '1' } })
    expect(requests).toEqual([
      { url: 'https://cloud.test/api/auth/me', method: 'GET', headers: { 'Content-Type': 'application/json' }, body: undefined },
      {
        url: 'https://cloud.test/api/auth/x', method: 'POST', body: {},
        headers: { 'Content-Type': 'application/json', 'X-A': '1', Authorization: 'Bearer tok' },
      },
    ])
    expect(console.log).toHaveBeenCalledWith('Request:', 'https://cloud.test/api/auth/x')
  })

  it('rejects a 401 with the expired text and removes both tokens', async () => {
    await setTokens({ accessToken: 'a', refreshToken: 'r' })
    serve(() => ({ status: 401, body: 'not json' }))
    await expect(apiRequest('/auth/login', { method: 'POST' })).rejects.toThrow(errorTexts.authExpired())
    expect(await tokens()).toEqual([null, null])
  })

  it('cancels a request whose head does not arrive within 60 s', async () => {
    vi.useFakeTimers()
    await setTokens({ accessToken: 'a' })
    serve(() => 'hang')
    const pending = apiRequest('/auth/me')
    const outcome = expect(pending).rejects.toThrow(errorTexts.apiTimeout())
    await vi.advanceTimersByTimeAsync(59999)
    expect(fetch.mock.calls[0][1].signal.aborted).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    await outcome
    expect(await getAccessToken()).toBe('a')
  })

  it('passes a transport failure on unchanged', async () => {
    serve(() => new TypeError('connection refused'))
    await expect(apiRequest('/auth/me')).rejects.toThrow('connection refused')
  })
})

describe('AuthService', () => {
  const user = { id: 'u1', email: 'a@b.c', display_name: 'A', avatar_url: null, provider: 'email' }

  it.each([
    ['checkEmail', ['a@b.c'], '/auth/check-email', { email: 'a@b.c' }],
    ['sendVerificationCode', ['a@b.c'], '/auth/send-verification', { email: 'a@b.c', type: 'register' }],
    ['sendVerificationCode', ['a@b.c', 'reset_password'], '/auth/send-verification', { email: 'a@b.c', type: 'reset_password' }],
    ['register', ['a@b.c', 'pw', 'A', '123456'], '/auth/register',
      { email: 'a@b.c', password: 'pw', display_name: 'A', verification_code: '123456' }],
    ['login', ['a@b.c', 'pw'], '/auth/login', { email: 'a@b.c', password: 'pw' }],
    ['resetPassword', ['a@b.c', '123456', 'new'], '/auth/reset-password',
      { email: 'a@b.c', verification_code: '123456', new_password: 'new' }],
  ])('%s posts its body', async (op, args, path, body) => {
    const requests = serve(() => ok({ access_token: 'a', refresh_token: 'r', user }, { exists: true }))
    await AuthService[op](...args)
    expect(requests).toEqual([expect.objectContaining({ url: `https://cloud.test/api${path}`, method: 'POST', body })])
  })

  it('login and register store the tokens and resolve with data; checkEmail gives the envelope', async () => {
    serve(() => ok({ access_token: 'a', refresh_token: 'r', user }, { exists: true }))
    expect(await AuthService.login('a@b.c', 'pw')).toEqual({ access_token: 'a', refresh_token: 'r', user })
    expect(await tokens()).toEqual(['a', 'r'])
    expect((await AuthService.checkEmail('a@b.c')).exists).toBe(true)
  })

  it.each([
    ['status 400', { status: 400, body: { success: false } }, 'authLoginFailed'],
    ['status 500', { status: 500, body: 'oops' }, 'authLoginFailed'],
    ['success false', { status: 200, body: { success: false, data: { access_token: 'x' } } }, 'authLoginFailed'],
  ])('a login refused by %s keeps the stored tokens', async (_, reply, text) => {
    await setTokens({ accessToken: 'old-a', refreshToken: 'old-r' })
    serve(() => reply)
    await expect(AuthService.login('a@b.c', 'pw')).rejects.toThrow(errorTexts[text]())
    expect(await tokens()).toEqual(['old-a', 'old-r'])
    expect(console.error).toHaveBeenCalledWith('Login error:', expect.any(Error))
  })

  it.each([
    ['login', 'authLoginFailed', () => AuthService.login('a@b.c', 'pw')],
    ['register', 'authRegisterFailed', () => AuthService.register('a@b.c', 'pw', 'A', '123456')],
  ])('a %s whose answer does not name the account fails and stores none of its tokens', async (_, text, run) => {
    for (const account of [undefined, [], {}, { ...user, id: '' }, { ...user, email: undefined }, { ...user, provider: ' ' }]) {
      resetTokenStoreForTests()
      fake.secrets.clear()
      serve(() => ok({ access_token: 'orphan-access-token', refresh_token: 'orphan-refresh-token', user: account }))
      await expect(run()).rejects.toThrow(errorTexts[text]())
      expect(await tokens()).toEqual([null, null])
      expect(fake.secrets.size).toBe(0)
      expect(localStorage.getItem('access_token')).toBeNull()
    }
  })

  it('a 2xx body that is not JSON rejects with the parser error', async () => {
    serve(() => ({ status: 200, body: '<html>' }))
    await expect(AuthService.login('a@b.c', 'pw')).rejects.toThrow(SyntaxError)
  })

  it('getCurrentUser sends nothing without a token, and the token just stored with one', async () => {
    const requests = serve(() => ok({ user }))
    await expect(AuthService.getCurrentUser()).rejects.toThrow(errorTexts.authTokenInvalid())
    expect(requests).toHaveLength(0)
    await setTokens({ accessToken: 'fresh' })
    expect(await AuthService.getCurrentUser()).toEqual(user)
    expect(requests[0].headers.Authorization).toBe('Bearer fresh')
  })

  it('logout removes both tokens', async () => {
    await setTokens({ accessToken: 'a', refreshToken: 'r' })
    await AuthService.logout()
    expect(await tokens()).toEqual([null, null])
  })
})

describe('token refresh', () => {
  beforeEach(() => setTokens({ accessToken: 'stale', refreshToken: 'r1' }))

  it('sends the refresh token without the stale access token', async () => {
    const requests = serve(() => ok({ access_token: 'a2' }))
    await AuthService.refresh_token()
    expect(requests).toEqual([{
      url: 'https://cloud.test/api/auth/refresh', method: 'POST',
      headers: { 'Content-Type': 'application/json' }, body: { refresh_token: 'r1' },
    }])
  })

  it.each([
    ['without a new refresh token', { access_token: 'a2' }, ['a2', 'r1']],
    ['with an empty one', { access_token: 'a2', refresh_token: '' }, ['a2', 'r1']],
    ['with a new one', { access_token: 'a2', refresh_token: 'r2' }, ['a2', 'r2']],
  ])('a reply %s', async (_, data, after) => {
    serve(() => ok(data))
    expect(await AuthService.refresh_token()).toEqual(data)
    expect(await tokens()).toEqual(after)
  })

  it.each([
    ['status 401', () => ({ status: 401 }), errorTexts.authExpired(), [null, null]],
    ['status 400', () => ({ status: 400, body: { success: false } }), errorTexts.authRefreshTokenFailed(), [null, null]],
    ['success false', () => ({ status: 200, body: { success: false } }), errorTexts.authRefreshTokenFailed(), [null, null]],
    ['status 503', () => ({ status: 503 }), errorTexts.authRefreshTokenFailed(), ['stale', 'r1']],
    ['a network failure', () => new TypeError('network down'), 'network down', ['stale', 'r1']],
    ['a body that is not JSON', () => ({ status: 200, body: 'x' }), SyntaxError, ['stale', 'r1']],
  ])('refused by %s', async (_, reply, error, after) => {
    serve(reply)
    await expect(AuthService.refresh_token()).rejects.toThrow(error)
    expect(await tokens()).toEqual(after)
    expect(console.error).toHaveBeenCalledWith('Refresh token error:', expect.anything())
  })

  it('keeps the tokens after a time-out', async () => {
    vi.useFakeTimers()
    serve(() => 'hang')
    const outcome = expect(AuthService.refresh_token()).rejects.toThrow(errorTexts.apiTimeout())
    await vi.advanceTimersByTimeAsync(60000)
    await outcome
    expect(await tokens()).toEqual(['stale', 'r1'])
  })

  it('an answer that comes after a sign-out stores nothing: the sign-out stands', async () => {
    let answer = null
    fetch.mockImplementation(() => new Promise((resolve) => { answer = resolve }))
    const refresh = AuthService.refresh_token()
    await until(() => expect(answer).not.toBeNull())
    await AuthService.logout()
    answer(new Response(JSON.stringify({ success: true, data: { access_token: 'a2', refresh_token: 'r2' } })))
    await expect(refresh).rejects.toThrow(errorTexts.authRefreshTokenFailed())
    expect(await tokens()).toEqual([null, null])
    expect(fake.secrets.size).toBe(0)
  })

  it('sends nothing without a refresh token', async () => {
    fake.secrets.delete('refresh_token')
    const requests = serve(() => ok({}))
    await expect(AuthService.refresh_token()).rejects.toThrow(errorTexts.authTokenInvalid())
    expect(requests).toHaveLength(0)
  })
})
