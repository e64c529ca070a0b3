// The cloud service as the front end talks to it: its addresses (appConfig),
// the request function of the account requests (apiRequest) and the account
// requests themselves (AuthService). The tokens are kept by tokens.js.
import { fetch } from '../../native/http.js'
import { loadSettings } from '../../native/settings.js'
import { errorTexts } from '../i18n/errors.js'
import { isCompleteUser } from './account.js'
import { clearTokens, getAccessToken, getRefreshToken, setTokens, signOutCount } from './tokens.js'

export const API_TIMEOUT_MS = 60000
// No request to the service runs longer than this, its body included.
export const WHOLE_REQUEST_MS = 60000

// Filled in place from the program's settings by loadAppConfig(); every
// request waits for that first, so callers that only send requests need not.
export const appConfig = {
  API_BASE_URL: '',
  OAUTH_CALLBACKS: { google: '' },
  EXTERNAL_LINKS: { website: '', customerService: '', importTemplate: '' },
}

let configLoad = null

// Resolves with appConfig once its addresses are known.
export function loadAppConfig() {
  configLoad ??= loadSettings().then((settings) => {
    const origin = String(settings.cloud_origin ?? '').replace(/\/+$/, '')
    appConfig.API_BASE_URL = `${origin}/api`
    appConfig.OAUTH_CALLBACKS.google = `${origin}/auth/google/callback`
    appConfig.EXTERNAL_LINKS.website = String(settings.website_url ?? '')
    appConfig.EXTERNAL_LINKS.customerService = String(settings.customer_service_url ?? '')
    appConfig.EXTERNAL_LINKS.importTemplate = `${origin}/api/template/download`
    return appConfig
  }, (e) => {
    configLoad = null
    console.error('Failed to load the cloud service settings:', e)
    throw e
  })
  return configLoad
}

// A request whose reply head did not arrive within its time limit.
export class RequestTimeout extends Error {}

// A request refused with status 401: the sign-in has expired.
export class AuthExpired extends Error {}

// Reads a body that is not wanted, so that the transfer ends; a failure to
// read it does not matter.
export async function dropBody(response) {
  try {
    await response.text()
  } catch {
    // ignored
  }
}

// The headers of a request to the service: JSON, the caller's over it, and
// the bearer token when one is given.
export function requestHeaders(headers, token) {
  const out = { 'Content-Type': 'application/json', ...(headers ?? {}) }
  if (token) out.Authorization = `Bearer ${token}`
  return out
}

// Statuses whose replies carry no body.
const NO_BODY = new Set([204, 205, 304])

// One request with two time limits: its reply's head within limitMs, and the
// whole request, head and body, within WHOLE_REQUEST_MS, so a service that
// trickles its answer cannot hold a dialog busy. Resolves with a Response whose
// body is already in; rejects with a RequestTimeout carrying timeoutText()
// when a limit passed first (the transfer is cancelled, natively as well), or
// with the transport's own error.
export async function timedFetch(url, { method, headers, body }, limitMs, timeoutText) {
  const controller = new AbortController()
  let timedOut = false
  const expire = () => {
    timedOut = true
    controller.abort()
  }
  const headTimer = setTimeout(expire, limitMs)
  const wholeTimer = setTimeout(expire, Math.max(limitMs, WHOLE_REQUEST_MS))
  try {
    const response = await fetch(url, { method: method ?? 'GET', headers, body, signal: controller.signal })
    clearTimeout(headTimer)
    const bytes = NO_BODY.has(response.status) ? null : await response.arrayBuffer()
    const whole = new Response(bytes, { status: response.status, statusText: response.statusText, headers: response.headers })
    Object.defineProperty(whole, 'url', { value: response.url })
    return whole
  } catch (e) {
    if (timedOut) throw new RequestTimeout(timeoutText())
    throw e
  } finally {
    clearTimeout(headTimer)
    clearTimeout(wholeTimer)
  }
}

// Sends one request to API_BASE_URL + path. Resolves with the reply for every
// status but 401; a 401 signs the tokens out and rejects with the expired
// sign-in text. `withToken: false` leaves the stored access token out.
export async function apiRequest(path, options = {}) {
  const { withToken = true } = options
  await loadAppConfig()
  const token = withToken ? await getAccessToken() : null
  const headers = requestHeaders(options.headers, token)
  const url = appConfig.API_BASE_URL + path
  console.log('Request:', url)
  const response = await timedFetch(url, { method: options.method, headers, body: options.body }, API_TIMEOUT_MS,
    () => errorTexts.apiTimeout())
  if (response.status === 401) {
    await AuthService.logout()
    await dropBody(response)
    throw new AuthExpired(errorTexts.authExpired())
  }
  return response
}

// The envelope of a 2xx reply whose "success" is true; otherwise a rejection
// with failText(). A body that is not JSON rejects with the parser's error.
async function successEnvelope(response, failText) {
  if (!response.ok) {
    await dropBody(response)
    throw new Error(failText())
  }
  const json = await response.json()
  if (json?.success !== true) throw new Error(failText())
  return json
}

// A sign-in answer that does not name the account has failed: its tokens
// would belong to nobody, so none of them is stored.
function requireAccount(json, failText) {
  if (!isCompleteUser(json.data?.user)) throw new Error(failText())
}

function post(path, body, extra = {}) {
  return apiRequest(path, { method: 'POST', body: JSON.stringify(body), ...extra })
}

// Runs an account request; a rejection is written with its console line and
// passed on unchanged.
async function logged(line, run) {
  try {
    return await run()
  } catch (e) {
    console.error(line, e)
    throw e
  }
}

// A reply by which the service turned the refresh token down: a 4xx status,
// or a 2xx reply without success. A 5xx status, a time-out or a network
// failure says nothing about the token.
function refusedRefresh(response, json) {
  if (response.status >= 400 && response.status < 500) return true
  return response.ok && json !== undefined && json?.success !== true
}

export class AuthService {
  static checkEmail(email) {
    return logged('Check email error:', async () =>
      successEnvelope(await post('/auth/check-email', { email }), () => errorTexts.authCheckEmailFailed()))
  }

  static sendVerificationCode(email, type = 'register') {
    return logged('Send verification code error:', async () => {
      const json = await successEnvelope(await post('/auth/send-verification', { email, type }),
        () => errorTexts.authSendVerificationFailed())
      return json.data
    })
  }

  static register(email, password, displayName, verificationCode) {
    return logged('Registration error:', async () => {
      const body = { email, password, display_name: displayName, verification_code: verificationCode }
      const json = await successEnvelope(await post('/auth/register', body), () => errorTexts.authRegisterFailed())
      requireAccount(json, () => errorTexts.authRegisterFailed())
      await setTokens({ accessToken: json.data?.access_token, refreshToken: json.data?.refresh_token })
      return json.data
    })
  }

  static login(email, password) {
    return logged('Login error:', async () => {
      const json = await successEnvelope(await post('/auth/login', { email, password }),
        () => errorTexts.authLoginFailed())
      requireAccount(json, () => errorTexts.authLoginFailed())
      await setTokens({ accessToken: json.data?.access_token, refreshToken: json.data?.refresh_token })
      return json.data
    })
  }

  static getCurrentUser() {
    return logged('Get current user error:', async () => {
      if (!(await getAccessToken())) throw new Error(errorTexts.authTokenInvalid())
      const json = await successEnvelope(await apiRequest('/auth/me', { method: 'GET' }),
        () => errorTexts.authGetUserInfoFailed())
      return json.data?.user
    })
  }

  // Renews the access token. The tokens are discarded only when the service
  // refuses the refresh token (a 401 does so inside apiRequest); a network
  // failure, a time-out or a server error keeps them for the next try. The
  // request carries the refresh token only, not the old access token. An
  // answer that comes after a sign-out stores nothing and fails.
  static refresh_token() {
    return logged('Refresh token error:', async () => {
      const since = signOutCount()
      const refreshToken = await getRefreshToken()
      if (!refreshToken) throw new Error(errorTexts.authTokenInvalid())
      const response = await post('/auth/refresh', { refresh_token: refreshToken }, { withToken: false })
      let json
      try {
        if (response.ok) json = await response.json()
        else await dropBody(response)
      } finally {
        if (refusedRefresh(response, json)) await AuthService.logout()
      }
      if (!response.ok || json?.success !== true) throw new Error(errorTexts.authRefreshTokenFailed())
      const stored = await setTokens({ accessToken: json.data?.access_token, refreshToken: json.data?.refresh_token, since })
      if (stored === false) throw new Error(errorTexts.authRefreshTokenFailed())
      return json.data
    })
  }

  static resetPassword(email, verificationCode, newPassword) {
    return logged('Reset password error:', async () => {
      const body = { email, verification_code: verificationCode, new_password: newPassword }
      return successEnvelope(await post('/auth/reset-password', body), () => errorTexts.authResetPasswordFailed())
    })
  }

  // Discards both tokens. Never rejects; await it to know they are gone.
  static async logout() {
    try {
      await clearTokens()
    } catch (e) {
      console.error('Failed to remove the tokens:', e)
    }
  }
}
