// The UI translator: the one message-table instance of every component's texts
// ($t in templates, useI18n in setup code). Its language is the store's
// `locale`, applied by the root window once the store has started and changed
// afterwards only by the settings view. Error texts have a translator of their
// own (errors.js), so the two languages are independent. Only the English
// table comes with the start; the table of the language set is fetched when
// the language is set, and the stored language's table is fetched at once, so
// it is there by the time the store has started.
import { watch } from 'vue'
import { createI18n } from 'vue-i18n'
import { compileMessage } from './messageFormat.js'
import { followLanguage, loadMessages, startMessages } from '../locales/load.js'

export const i18n = createI18n({
  legacy: false,
  locale: 'en',
  fallbackLocale: 'en',
  messageCompiler: compileMessage,
  messages: { ...startMessages },
})

export const uiLanguageReady = followLanguage(i18n.global, watch)

// The document carries the UI's language, so that the style sheet can follow
// each language's own rules of line breaking.
watch(i18n.global.locale, (code) => {
  document.documentElement.lang = code
}, { immediate: true })

{
  const stored = localStorage.getItem('locale')
  if (stored) loadMessages(stored)
}
