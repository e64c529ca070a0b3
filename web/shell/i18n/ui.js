// The UI translator: the one message-table instance of every component's texts
// ($t in templates, useI18n in setup code). Its language is the store's
// `locale`, applied by the root window once the store has started and changed
// afterwards only by the settings view. Error texts have a translator of their
// own (errors.js), so the two languages are independent.
import { createI18n } from 'vue-i18n'
import { messages } from '../locales/index.js'

export const i18n = createI18n({
  legacy: false,
  locale: 'en',
  fallbackLocale: 'en',
  messages,
})
