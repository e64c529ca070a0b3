// Error texts of the service layer. They follow the error-text language, which
// is detected from the system at the first start and then kept in web storage
// under "language"; the UI language chosen in the settings view does not touch
// it. The error translator is never installed in the application: only
// errorTexts looks up through it.
import { createI18n } from 'vue-i18n'
import { compileMessage } from './messageFormat.js'
import { loadMessages, loadedMessages, startMessages } from '../locales/load.js'

export const LANGUAGES = ['en', 'zh-CN', 'zh-TW', 'ko', 'ja']

// Browser-language prefixes, tested in this order.
const PREFIXES = [
  ['zh-cn', 'zh-CN'],
  ['zh-hans', 'zh-CN'],
  ['zh-tw', 'zh-TW'],
  ['zh-hant', 'zh-TW'],
  ['ko', 'ko'],
  ['ja', 'ja'],
  ['en', 'en'],
]

// The stored error-text language when it is exactly one of the five codes,
// else the browser's language mapped to one of them, else "en".
export function detectLanguage() {
  const stored = localStorage.getItem('language')
  if (LANGUAGES.includes(stored)) return stored
  const browser = navigator.language || navigator.userLanguage
  if (browser) {
    const lower = String(browser).toLowerCase()
    for (const [prefix, code] of PREFIXES) {
      if (lower.startsWith(prefix)) return code
    }
  }
  return 'en'
}

export const errorI18n = createI18n({
  legacy: false,
  locale: 'en',
  fallbackLocale: 'en',
  messageCompiler: compileMessage,
  messages: { ...startMessages },
  missingWarn: false,
  fallbackWarn: false,
})

// The language's table is fetched on first use; until it is there the texts
// are the English ones.
function setErrorLanguage(code) {
  const composer = errorI18n.global
  if (!composer.availableLocales.includes(code)) {
    const table = loadedMessages(code)
    if (table) composer.setLocaleMessage(code, table)
    else loadMessages(code).then((t) => t && !composer.availableLocales.includes(code) && composer.setLocaleMessage(code, t))
  }
  composer.locale.value = code
}

// Resolves once the table of an error-text language is there.
export async function loadErrorLanguage(code) {
  const table = await loadMessages(code)
  if (table && !errorI18n.global.availableLocales.includes(code)) errorI18n.global.setLocaleMessage(code, table)
}

// Start-up of the error-text language, once, when this module loads.
{
  const code = detectLanguage()
  setErrorLanguage(code)
  localStorage.setItem('language', code)
}

function errorText(key, args) {
  try {
    setErrorLanguage(detectLanguage())
    return args ? errorI18n.global.t(key, args) : errorI18n.global.t(key)
  } catch (e) {
    console.warn(`Translation key not found: ${key}`, e)
    return key
  }
}

// The keys of section "errors" (group.name); each member's name is the group
// and the name joined in camel case: "api.timeout" is apiTimeout.
const ERROR_KEYS = [
  'api.timeout', 'api.networkError', 'api.serverError', 'api.requestFailed', 'api.invalidResponse',
  'api.serviceUnavailable',
  'auth.expired', 'auth.unauthorized', 'auth.loginRequired', 'auth.tokenInvalid', 'auth.checkEmailFailed',
  'auth.sendVerificationFailed', 'auth.registerFailed', 'auth.loginFailed', 'auth.getUserInfoFailed',
  'auth.refreshTokenFailed', 'auth.resetPasswordFailed',
  'oauth.timeout', 'oauth.failed', 'oauth.googleFailed', 'oauth.facebookFailed', 'oauth.callbackServerFailed',
  'translate.timeout', 'translate.failed', 'translate.invalidLanguage', 'translate.emptyText',
  'globalShortcut.registerFailed', 'globalShortcut.unregisterFailed', 'globalShortcut.alreadyRegistered',
  'globalShortcut.invalidShortcut',
]

function memberName(key) {
  const [group, name] = key.split('.')
  return group + name[0].toUpperCase() + name.slice(1)
}

export const errorTexts = Object.freeze(Object.fromEntries(ERROR_KEYS.map((key) => {
  const full = `errors.${key}`
  const fn = key === 'api.requestFailed' ? (status) => errorText(full, { status }) : () => errorText(full)
  return [memberName(key), fn]
})))
