// The message tables: English comes with the start, every other language is
// fetched once, when it is first set, and a translator shows it from then on.
import { describe, expect, it, vi } from 'vitest'
import { watch } from 'vue'
import { createI18n } from 'vue-i18n'
import { messages } from '../../shell/locales/index.js'

async function freshModule() {
  vi.resetModules()
  return import('../../shell/locales/load.js')
}

describe('message tables', () => {
  it('start with English only and fetch a language once', async () => {
    const { loadMessages, loadedMessages, startMessages } = await freshModule()
    expect(Object.keys(startMessages)).toEqual(['en'])
    expect(loadedMessages('ja')).toBeNull()
    const [first, second] = await Promise.all([loadMessages('ja'), loadMessages('ja')])
    expect(first).toEqual(messages.ja)
    expect(second).toBe(first)
    expect(loadedMessages('ja')).toBe(first)
    expect(await loadMessages('fr')).toBeNull()
  })

  it.each([['zh-CN'], ['zh-TW'], ['ko'], ['ja']])('a translator set to %s shows its texts once fetched', async (code) => {
    const { followLanguage, startMessages } = await freshModule()
    const i18n = createI18n({ legacy: false, locale: 'en', fallbackLocale: 'en', messages: { ...startMessages },
      missingWarn: false, fallbackWarn: false })
    const ready = followLanguage(i18n.global, watch)
    i18n.global.locale.value = code
    await ready(code)
    expect(i18n.global.t('settings.title')).toBe(messages[code].settings.title)
    expect(i18n.global.t('settings.title')).not.toBe(messages.en.settings.title)
  })
})
