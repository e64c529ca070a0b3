// The translators' own message compiler against vue-i18n's: every text of the
// five tables, with its placeholders filled and each plural count, reads the
// same through both.
import { describe, expect, it } from 'vitest'
import { createI18n } from 'vue-i18n'
import { messages } from '../../shell/locales/index.js'
import { compileMessage } from '../../shell/i18n/messageFormat.js'

function texts(table, prefix = '') {
  return Object.entries(table).flatMap(([key, value]) =>
    typeof value === 'string' ? [[prefix + key, value]] : texts(value, `${prefix}${key}.`))
}

const translator = (options = {}) => createI18n({ legacy: false, locale: 'en', fallbackLocale: 'en', messages, ...options }).global

describe('the message compiler', () => {
  const theirs = translator()
  const ours = translator({ messageCompiler: compileMessage })

  it.each(Object.keys(messages))('reads every %s text as vue-i18n does', (code) => {
    const all = texts(messages[code])
    expect(all.length).toBeGreaterThan(400)
    let plurals = 0
    for (const [key, text] of all) {
      const names = [...text.matchAll(/\{\s*(\w+)\s*\}/g)].map((m) => m[1])
      const named = Object.fromEntries(names.map((n) => [n, `<${n}>`]))
      if (text.includes('|')) plurals += 1
      for (const count of text.includes('|') ? [0, 1, 2, 7] : [undefined]) {
        const values = count === undefined ? named : { ...named, count }
        const args = count === undefined ? [key, values, { locale: code }] : [key, values, count, { locale: code }]
        expect(ours.t(...args), `${code} ${key} ${count}`).toBe(theirs.t(...args))
      }
    }
    if (code === 'en') expect(plurals).toBeGreaterThan(5)
  })

  it.each([
    ['plain', 'Saved', {}, undefined, 'Saved'],
    ['placeholders', 'Moved {count} to {name}.', { name: 'Urgent', count: 3 }, undefined, 'Moved 3 to Urgent.'],
    ['spaced placeholder', 'Hi { name }!', { name: 'Ann' }, undefined, 'Hi Ann!'],
    ['one of two', '{count} phrase | {count} phrases', {}, 1, '1 phrase'],
    ['none of two', '{count} phrase | {count} phrases', {}, 0, '0 phrases'],
    ['many of three', 'none | one | {count} many', {}, 4, '4 many'],
    ['a missing value', 'To {name}', {}, undefined, 'To '],
  ])('%s', (_, text, values, count, expected) => {
    const t = translator({ messages: { en: { m: text } }, messageCompiler: compileMessage }).t
    expect(count === undefined ? t('m', values) : t('m', values, count)).toBe(expected)
  })
})
