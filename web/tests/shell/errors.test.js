import { afterEach, describe, expect, it, vi } from 'vitest'
import { detectLanguage, errorTexts } from '../../shell/i18n/errors.js'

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

  it('answers a text for each key and never throws', () => {
    for (const fn of Object.values(errorTexts)) expect(typeof fn(500)).toBe('string')
    expect(errorTexts.apiTimeout()).toMatch(/timeout|errors\.api\.timeout/i)
  })
})
