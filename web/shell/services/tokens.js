// The account's two tokens: the only code that reads or writes them. They live
// in the desktop's Secret Service when one answers, and in web storage under
// "access_token" and "refresh_token" only where none does. Where they are is
// decided once per run, at the first use: tokens found in web storage are
// there (a run whose Secret Service refused the write left them), and they are
// read from there at once; moving them into the Secret Service runs beside
// the reads, and a move that fails leaves them where they are. Operations run
// one after another in the order of their calls, so a read that follows a
// write sees what was written.
import { deleteSecret, getSecret, scrubWebStorage, setSecret } from '../../native/secrets.js'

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
let current = null
let queue = Promise.resolve()
// Work on the Secret Service that no read waits for: the move of tokens out
// of web storage, and dropping copies that web storage has taken over.
let secretWork = Promise.resolve()
// Whether the Secret Service may hold a token of this profile: it answered,
// or a write went to it. Only then does a sign-out in web storage ask it too.
let secretMayHold = false
// The sign-outs so far (calls of clearTokens). Tokens that a request asked
// for before a sign-out are not stored after it: a sign-out is final.
let signOuts = 0

function present(value) {
  return typeof value === 'string' && value !== '' ? value : null
}

// Removes the tokens from web storage. Its files would keep them readable
// until rewritten (the page's removal only marks them free), so the native
// side rewrites them; a failure there is logged, the removal stands.
async function removeFromWebStorage() {
  const held = NAMES.filter((name) => localStorage.getItem(name) !== null)
  for (const name of NAMES) localStorage.removeItem(name)
  for (const name of held) {
    try {
      await scrubWebStorage(name)
    } catch (e) {
      console.warn(`Failed to rewrite the web storage without ${name}:`, e)
    }
  }
}

function choose(s) {
  current = s
  chosen = Promise.resolve(s)
}

function exclusive(op) {
  const run = queue.then(op)
  queue = run.catch(() => {})
  return run
}

function inBackground(work) {
  secretWork = secretWork.then(work).catch((e) => console.warn('Secret store work failed:', e))
  return secretWork
}

// Removes what the Secret Service holds of the tokens, beside the reads.
function dropSecretCopies() {
  if (!secretMayHold) return
  inBackground(async () => {
    for (const name of NAMES) await deleteSecret(name)
  })
}

// Moves the tokens that web storage holds into the Secret Service. Only once
// both are written does the run switch over, and only if web storage still
// holds what was moved (a refresh may have stored new ones meanwhile).
function moveFromWebStorage() {
  const moved = Object.fromEntries(NAMES.map((name) => [name, localStorage.getItem(name)]))
  secretMayHold = true
  inBackground(async () => {
    try {
      for (const name of NAMES) {
        if (present(moved[name])) await setSecret(name, moved[name])
        else await deleteSecret(name) // no token of an older sign-in stays beside them
      }
    } catch (e) {
      console.warn('Failed to move the tokens into the secret store, they stay in web storage:', e)
      return
    }
    await exclusive(async () => {
      if (current !== webStore || !NAMES.every((name) => localStorage.getItem(name) === moved[name])) return
      choose(secretStore)
      await removeFromWebStorage()
    })
  })
}

function store() {
  chosen ??= (async () => {
    if (NAMES.some((name) => present(localStorage.getItem(name)))) {
      moveFromWebStorage()
      current = webStore
      return webStore
    }
    try {
      await getSecret(ACCESS)
    } catch (e) {
      console.warn('Secret store unavailable, tokens are kept in web storage:', e)
      current = webStore
      return webStore
    }
    secretMayHold = true
    current = secretStore
    return secretStore
  })()
  return chosen
}

function serial(op) {
  return exclusive(async () => op(await store()))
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

// How many sign-outs there have been; a request that will store the tokens it
// is answered with takes it when it starts and hands it to setTokens.
export function signOutCount() {
  return signOuts
}

// Stores the tokens given; a missing or empty one is left as it is. Given
// `since` (a signOutCount), stores nothing once a sign-out has come after it,
// and resolves to false. A Secret
// Service that refuses or does not answer the write (a keyring waiting on a
// password prompt) leaves the tokens to web storage for the rest of the run,
// so a sign-in that the cloud accepted is not lost; the pair goes there whole,
// and the next start finds it there.
export function setTokens({ accessToken, refreshToken, since } = {}) {
  return serial(async (s) => {
    if (since !== undefined && since !== signOuts) return false
    if (s === secretStore) secretMayHold = true
    try {
      await write(s, accessToken, refreshToken)
    } catch (e) {
      if (s !== secretStore) throw e
      console.warn('Secret store refused the tokens, they are kept in web storage:', e)
      const pair = { [ACCESS]: present(accessToken), [REFRESH]: present(refreshToken) }
      for (const name of NAMES) pair[name] ??= present(await s.get(name).catch(() => null))
      choose(webStore)
      await write(webStore, pair[ACCESS], pair[REFRESH])
      dropSecretCopies()
    }
  })
}

// Removes both tokens (and any copy that web storage still holds, from its
// files as well).
export function clearTokens() {
  signOuts += 1
  return serial(async (s) => {
    await removeFromWebStorage()
    if (s === secretStore) {
      await s.remove(ACCESS)
      await s.remove(REFRESH)
    } else {
      dropSecretCopies()
    }
  })
}

// Which store holds the tokens this run: "secret service" or "web storage".
export async function tokenStoreKind() {
  await store()
  return exclusive(() => current.kind)
}

// For tests: resolves once the Secret Service work started so far has ended.
export function secretStoreSettled() {
  return secretWork
}

// For tests: the next use decides the store again.
export function resetTokenStoreForTests() {
  chosen = null
  current = null
  queue = Promise.resolve()
  secretWork = Promise.resolve()
  secretMayHold = false
}
