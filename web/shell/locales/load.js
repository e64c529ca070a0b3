// The message tables as the page loads them: English (the fallback of every
// text) is part of the start, each other language is fetched when it is first
// needed, so the start carries one table, not five. index.js keeps all five
// together for whoever needs them at once.
import en from './en.js'

const LOADERS = {
  'zh-CN': () => import('./zh-CN.js'),
  'zh-TW': () => import('./zh-TW.js'),
  ko: () => import('./ko.js'),
  ja: () => import('./ja.js'),
}

const loaded = new Map([['en', en]])
const pending = new Map()

export const startMessages = { en }

// The table of a language when it is loaded already, else null.
export function loadedMessages(code) {
  return loaded.get(code) ?? null
}

// Resolves to the table of a language (null for a code that has none); never
// rejects: a table that cannot be fetched leaves the English texts in place.
export function loadMessages(code) {
  if (loaded.has(code)) return Promise.resolve(loaded.get(code))
  const load = LOADERS[code]
  if (!load) return Promise.resolve(null)
  if (!pending.has(code)) {
    pending.set(code, load().then(
      (module) => {
        loaded.set(code, module.default)
        return module.default
      },
      (error) => {
        console.error('Failed to load the message table:', code, error)
        pending.delete(code)
        return null
      },
    ))
  }
  return pending.get(code)
}

// Keeps a translator's tables in step with its language: whenever the language
// changes, its table is fetched (once) and handed to the translator, which
// shows the English texts until then.
export function followLanguage(composer, watch) {
  const apply = async (code) => {
    if (composer.availableLocales.includes(code)) return
    const table = await loadMessages(code)
    if (table && !composer.availableLocales.includes(code)) composer.setLocaleMessage(code, table)
  }
  watch(composer.locale, apply, { immediate: true })
  return apply
}
