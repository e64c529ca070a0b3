import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fake } from '../support/fake_native.js'
import {
  clearTokens, getAccessToken, getRefreshToken, resetTokenStoreForTests, secretStoreSettled, setTokens, tokenStoreKind,
} from '../../shell/services/tokens.js'

// The fake's Secret Service, holding these secrets.
function secretService(initial = {}) {
  for (const [name, value] of Object.entries(initial)) fake.secrets.set(name, value)
  return fake.secrets
}

function noSecretService() {
  for (const op of ['get', 'set', 'delete']) {
    fake.on(`plugin:secrets|${op}`, () => { throw 'The secret store is unavailable: no Secret Service answered' })
  }
}

beforeEach(() => resetTokenStoreForTests())
afterEach(() => vi.restoreAllMocks())

describe('token store', () => {
  it('keeps the tokens in the Secret Service when one answers, nothing in web storage', async () => {
    const secrets = secretService()
    await setTokens({ accessToken: 'a1', refreshToken: 'r1' })
    expect(await tokenStoreKind()).toBe('secret service')
    expect([await getAccessToken(), await getRefreshToken()]).toEqual(['a1', 'r1'])
    expect(Object.fromEntries(secrets)).toEqual({ access_token: 'a1', refresh_token: 'r1' })
    expect(localStorage.getItem('access_token')).toBeNull()

    await setTokens({ accessToken: 'a2' })
    expect([await getAccessToken(), await getRefreshToken()]).toEqual(['a2', 'r1'])
    await clearTokens()
    expect([await getAccessToken(), await getRefreshToken()]).toEqual([null, null])
    expect(secrets.size).toBe(0)
  })

  it('falls back to web storage where no Secret Service answers, deciding once', async () => {
    noSecretService()
    await setTokens({ accessToken: 'a1', refreshToken: 'r1' })
    expect(await tokenStoreKind()).toBe('web storage')
    expect(localStorage.getItem('access_token')).toBe('a1')
    expect(localStorage.getItem('refresh_token')).toBe('r1')
    expect(await getRefreshToken()).toBe('r1')
    await clearTokens()
    expect(localStorage.getItem('access_token')).toBeNull()
    expect(localStorage.getItem('refresh_token')).toBeNull()
    expect(fake.callsOf('plugin:secrets|get')).toHaveLength(1)
    // The web view's files are rewritten without them.
    expect(fake.callsOf('plugin:secrets|scrub_web_storage')).toEqual([{ name: 'access_token' }, { name: 'refresh_token' }])
  })

  it('moves tokens left in web storage into the Secret Service, and drops an older one it held', async () => {
    localStorage.setItem('access_token', 'old-a')
    const secrets = secretService({ refresh_token: 'older-r' })
    expect(await getAccessToken()).toBe('old-a')
    await secretStoreSettled()
    expect(await tokenStoreKind()).toBe('secret service')
    expect(Object.fromEntries(secrets)).toEqual({ access_token: 'old-a' })
    expect(localStorage.getItem('access_token')).toBeNull()
    expect(fake.callsOf('plugin:secrets|scrub_web_storage')).toEqual([{ name: 'access_token' }])
    expect(await getRefreshToken()).toBeNull()
  })

  it('keeps the tokens in web storage when the Secret Service answers reads but not the write', async () => {
    secretService()
    fake.on('plugin:secrets|set', () => { throw 'The secret store is unavailable: it did not answer in time' })
    await setTokens({ accessToken: 'a1', refreshToken: 'r1' })
    expect(await tokenStoreKind()).toBe('web storage')
    expect([await getAccessToken(), await getRefreshToken()]).toEqual(['a1', 'r1'])
  })

  it('finds the tokens at the next start where a Secret Service that answers reads but refuses writes left them', async () => {
    const secrets = secretService()
    fake.on('plugin:secrets|set', () => { throw 'The secret store is unavailable: it did not answer in time' })
    await setTokens({ accessToken: 'a1', refreshToken: 'r1' })
    for (let start = 1; start <= 2; start++) {
      resetTokenStoreForTests()
      expect([await getAccessToken(), await getRefreshToken()], `start ${start}`).toEqual(['a1', 'r1'])
      await secretStoreSettled()
      expect(await tokenStoreKind()).toBe('web storage')
      expect(localStorage.getItem('refresh_token')).toBe('r1')
      expect(secrets.size).toBe(0)
    }
    // A refresh then stores its new token beside the kept refresh token.
    await setTokens({ accessToken: 'a2' })
    resetTokenStoreForTests()
    expect([await getAccessToken(), await getRefreshToken()]).toEqual(['a2', 'r1'])
  })

  it('reads tokens kept in web storage at once while the move waits on the Secret Service', async () => {
    localStorage.setItem('access_token', 'w-a')
    localStorage.setItem('refresh_token', 'w-r')
    secretService()
    let answer
    fake.on('plugin:secrets|set', () => new Promise((resolve, reject) => { answer = reject }))
    expect([await getAccessToken(), await getRefreshToken()]).toEqual(['w-a', 'w-r'])
    await setTokens({ accessToken: 'w-a2' })
    expect(await getAccessToken()).toBe('w-a2')
    answer('The secret store is unavailable: it did not answer in time')
    await secretStoreSettled()
    expect(await tokenStoreKind()).toBe('web storage')
    expect([localStorage.getItem('access_token'), localStorage.getItem('refresh_token')]).toEqual(['w-a2', 'w-r'])
  })

  it('a move whose tokens were replaced meanwhile does not switch over', async () => {
    localStorage.setItem('access_token', 'w-a')
    localStorage.setItem('refresh_token', 'w-r')
    secretService()
    let answer
    fake.on('plugin:secrets|set', ({ name, value }) => new Promise((resolve) => {
      answer = () => { fake.secrets.set(name, value); resolve(null) }
    }))
    expect(await getAccessToken()).toBe('w-a')
    await setTokens({ accessToken: 'w-a2' })
    fake.on('plugin:secrets|set', ({ name, value }) => { fake.secrets.set(name, value) })
    answer()
    await secretStoreSettled()
    expect(await tokenStoreKind()).toBe('web storage')
    expect(await getAccessToken()).toBe('w-a2')
  })

  it('a write refused half way keeps the whole pair in web storage and drops the half the Secret Service took', async () => {
    const secrets = secretService({ refresh_token: 'r1' })
    fake.on('plugin:secrets|set', ({ name, value }) => {
      if (name === 'refresh_token') throw 'The secret store is unavailable: it did not answer in time'
      secrets.set(name, value)
    })
    await setTokens({ accessToken: 'a2' })
    await setTokens({ accessToken: 'a3', refreshToken: 'r3' })
    await secretStoreSettled()
    expect([localStorage.getItem('access_token'), localStorage.getItem('refresh_token')]).toEqual(['a3', 'r3'])
    expect(secrets.size).toBe(0)
    await clearTokens()
    resetTokenStoreForTests()
    expect([await getAccessToken(), await getRefreshToken()]).toEqual([null, null])
  })

  it('a sign-out while the tokens are in web storage also drops the copies a Secret Service holds', async () => {
    localStorage.setItem('access_token', 'w-a')
    const secrets = secretService({ access_token: 'stale-a', refresh_token: 'stale-r' })
    fake.on('plugin:secrets|set', () => { throw 'The secret store is unavailable: it did not answer in time' })
    fake.on('plugin:secrets|delete', () => { throw 'The secret store is unavailable: it did not answer in time' })
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    expect(await getAccessToken()).toBe('w-a')
    await secretStoreSettled()
    fake.on('plugin:secrets|delete', ({ name }) => { secrets.delete(name) })
    await clearTokens()
    await secretStoreSettled()
    expect(localStorage.getItem('access_token')).toBeNull()
    expect(secrets.size).toBe(0)
    resetTokenStoreForTests()
    expect(await getAccessToken()).toBeNull()
  })

  it('reads an empty token as none, and runs operations in the order of their calls', async () => {
    secretService({ access_token: '' })
    expect(await getAccessToken()).toBeNull()
    const read = [setTokens({ accessToken: 'x' }), getAccessToken(), clearTokens(), getAccessToken()]
    expect(await Promise.all(read)).toEqual([undefined, 'x', undefined, null])
  })
})
