// The account's two tokens: the only code that reads or writes them. They live
// in the desktop's Secret Service when one answers, and in web storage under
// "access_token" and "refresh_token" only where none does. Which of the two
// holds them is decided once per run, at the first use. Operations run one
// after another in the order of their calls, so a read that follows a write
// sees what was written.
import { deleteSecret, getSecret, setSecret } from '../../native/secrets.js'

const ACCESS = 'access_token'
const REFRESH = 'refresh_token'
const NAMES = [ACCESS, REFRESH]

const webStore = {
  kind: 'web storage',
  async get(name) { return localStorage.getItem(name) },
  async set(name, value) { localStorage.setItem(name, value) },
  async remove(name) { localStorage.removeItem(name) },
}

const secretStore = {
  kind: 'secret service',
  get: (name) => getSecret(name),
  set: (name, value) => setSecret(name, value),
  remove: (name) => deleteSecret(name),
}

let chosen = null
let queue = Promise.resolve()

// Tokens that a run without a Secret Service left in web storage move into it.
async function moveFromWebStorage() {
  for (const name of NAMES) {
    const value = localStorage.getItem(name)
    if (value == null) continue
    try {
      if (value !== '') await setSecret(name, value)
      localStorage.removeItem(name)
    } catch (e) {
      console.warn(`Failed to move ${name} into the secret store:`, e)
    }
  }
}

function store() {
  chosen ??= (async () => {
    try {
      await getSecret(ACCESS)
    } catch (e) {
      console.warn('Secret store unavailable, tokens are kept in web storage:', e)
      return webStore
    }
    await moveFromWebStorage()
    return secretStore
  })()
  return chosen
}

function serial(op) {
  const run = queue.then(async () => op(await store()))
  queue = run.catch(() => {})
  return run
}

function present(value) {
  return typeof value === 'string' && value !== '' ? value : null
}

// The access token, or null when none is stored.
export function getAccessToken() {
  return serial(async (s) => present(await s.get(ACCESS)))
}

// The refresh token, or null when none is stored.
export function getRefreshToken() {
  return serial(async (s) => present(await s.get(REFRESH)))
}

async function write(s, accessToken, refreshToken) {
  if (present(accessToken)) await s.set(ACCESS, accessToken)
  if (present(refreshToken)) await s.set(REFRESH, refreshToken)
}

// Stores the tokens given; a missing or empty one is left as it is. A Secret
// Service that refuses or does not answer the write (a keyring waiting on a
// password prompt) leaves the tokens to web storage for the rest of the run,
// so a sign-in that the cloud accepted is not lost.
export function setTokens({ accessToken, refreshToken } = {}) {
  return serial(async (s) => {
    try {
      await write(s, accessToken, refreshToken)
    } catch (e) {
      if (s !== secretStore) throw e
      console.warn('Secret store refused the tokens, they are kept in web storage:', e)
      chosen = Promise.resolve(webStore)
      await write(webStore, accessToken, refreshToken)
    }
  })
}

// Removes both tokens (and any copy that web storage still holds).
export function clearTokens() {
  return serial(async (s) => {
    for (const name of NAMES) localStorage.removeItem(name)
    await s.remove(ACCESS)
    await s.remove(REFRESH)
  })
}

// Which store holds the tokens this run: "secret service" or "web storage".
export async function tokenStoreKind() {
  return (await store()).kind
}

// For tests: the next use decides the store again.
export function resetTokenStoreForTests() {
  chosen = null
  queue = Promise.resolve()
}
