import { beforeEach, describe, expect, it } from 'vitest'
import { fake } from '../support/fake_native.js'
import {
  clearTokens, getAccessToken, getRefreshToken, resetTokenStoreForTests, setTokens, tokenStoreKind,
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
  })

  it('moves tokens left in web storage into the Secret Service', async () => {
    localStorage.setItem('access_token', 'old-a')
    localStorage.setItem('refresh_token', 'old-r')
    const secrets = secretService()
    expect(await getAccessToken()).toBe('old-a')
    expect(Object.fromEntries(secrets)).toEqual({ access_token: 'old-a', refresh_token: 'old-r' })
    expect(localStorage.getItem('access_token')).toBeNull()
    expect(localStorage.getItem('refresh_token')).toBeNull()
  })

  it('keeps the tokens in web storage when the Secret Service answers reads but not the write', async () => {
    secretService()
    fake.on('plugin:secrets|set', () => { throw 'The secret store is unavailable: it did not answer in time' })
    await setTokens({ accessToken: 'a1', refreshToken: 'r1' })
    expect(await tokenStoreKind()).toBe('web storage')
    expect([await getAccessToken(), await getRefreshToken()]).toEqual(['a1', 'r1'])
  })

  it('reads an empty token as none, and runs operations in the order of their calls', async () => {
    secretService({ access_token: '' })
    expect(await getAccessToken()).toBeNull()
    const read = [setTokens({ accessToken: 'x' }), getAccessToken(), clearTokens(), getAccessToken()]
    expect(await Promise.all(read)).toEqual([undefined, 'x', undefined, null])
  })
})
