import { afterEach, describe, expect, it, vi } from 'vitest'
import { detectLanguage, errorTexts, loadErrorLanguage } from '../../shell/i18n/errors.js'
import { messages } from '../../shell/locales/index.js'

function browserLanguage(value) {
  vi.spyOn(navigator, 'language', 'get').mockReturnValue(value)
}

afterEach(() => vi.restoreAllMocks())

describe('error-text language', () => {
  it.each([
    ['zh-Hans-CN', 'zh-CN'], ['zh-CN', 'zh-CN'], ['zh-Hant-HK', 'zh-TW'], ['zh-TW', 'zh-TW'],
    ['ko-KR', 'ko'], ['ja-JP', 'ja'], ['EN-gb', 'en'],
    ['zh', 'en'], ['zh-HK', 'en'], ['zh-SG', 'en'], ['fr-FR', 'en'], ['', 'en'],
  ])('browser language %j gives %s', (browser, code) => {
    browserLanguage(browser)
    expect(detectLanguage()).toBe(code)
  })

  it('keeps a stored code of the exact spelling, and ignores another spelling', () => {
    browserLanguage('ko-KR')
    localStorage.setItem('language', 'ja')
    expect(detectLanguage()).toBe('ja')
    localStorage.setItem('language', 'zh-cn')
    expect(detectLanguage()).toBe('ko')
  })

  it('is detected once at load and written, and then wins over the browser', async () => {
    browserLanguage('ja-JP')
    vi.resetModules()
    await import('../../shell/i18n/errors.js')
    expect(localStorage.getItem('language')).toBe('ja')
    browserLanguage('ko-KR')
    vi.resetModules()
    await import('../../shell/i18n/errors.js')
    expect(localStorage.getItem('language')).toBe('ja')
  })
})

describe('errorTexts', () => {
  it('has one member per error key, named after the group and the name', () => {
    expect(Object.keys(errorTexts)).toHaveLength(30)
    expect(Object.keys(errorTexts)).toEqual(expect.arrayContaining([
      'apiTimeout', 'apiRequestFailed', 'authExpired', 'authRefreshTokenFailed', 'oauthGoogleFailed',
      'translateTimeout', 'globalShortcutInvalidShortcut',
    ]))
  })

  it('answers the texts of the error-text language, not of the UI', async () => {
    localStorage.setItem('language', 'en')
    expect(errorTexts.apiRequestFailed(503)).toBe('Request failed (503)')
    expect(errorTexts.authExpired()).toBe('Authentication expired, please login again')
    localStorage.setItem('language', 'ja')
    await loadErrorLanguage('ja')
    expect(errorTexts.authExpired()).toBe(messages.ja.errors.auth.expired)
    expect(errorTexts.authExpired()).not.toBe('Authentication expired, please login again')
  })

  it('has a text for every member in every language', async () => {
    for (const code of ['en', 'zh-CN', 'zh-TW', 'ko', 'ja']) {
      localStorage.setItem('language', code)
      await loadErrorLanguage(code)
      for (const [name, fn] of Object.entries(errorTexts)) expect(fn(500), `${code} ${name}`).not.toMatch(/^errors\./)
    }
  })
})
