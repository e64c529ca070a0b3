// Which phrase a combination acts for when several phrases name it, and how
// the messages name the phrase; the hotkey service registers by the same rule.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fake } from '../support/fake_native.js'
import { hotkeyOwners, otherHolder, phraseName } from '../../shell/hotkeyOwners.js'
import { GlobalShortcutService } from '../../shell/services/globalShortcut.js'
import { canonicalShortcut } from '../../shell/hotkeys.js'

const p = (id, hotkey, extra = {}) => ({ id, hotkey, text: `text ${id}`, title: null, ...extra })

// A library as a sync or an import may leave it: one combination under
// several spellings, blanks around a text, a keystroke the program sends.
const LIBRARY = [
  p('greeting', 'Ctrl+Alt+1', { text: 'Hello, how can I help?' }),
  p('goodbye', 'control+alt+1', { text: 'Thank you for chatting with us.' }),
  p('wait', ' Ctrl+Alt+2 '),
  p('paste', 'Ctrl+V'),
  p('paste2', 'Ctrl+V'),
  p('blank', '   '),
  p('none', null),
  p('again', 'Ctrl+Alt+2'),
]

function facility() {
  const held = new Map()
  fake.on('plugin:global-shortcut|register', ({ shortcuts: [text] }) => {
    if (held.has(canonicalShortcut(text))) throw `shortcut "${text}" is already registered`
    held.set(canonicalShortcut(text), text)
  })
  fake.on('plugin:global-shortcut|unregister', ({ shortcuts: [text] }) => { held.delete(canonicalShortcut(text)) })
  fake.on('plugin:global-shortcut|is_registered', ({ shortcut }) => held.has(canonicalShortcut(shortcut)))
  return held
}

beforeEach(() => {
  for (const level of ['log', 'warn', 'error']) vi.spyOn(console, level).mockImplementation(() => {})
})
afterEach(() => vi.restoreAllMocks())

const ownerIds = (owners) => Object.fromEntries([...owners].map(([key, phrase]) => [key, phrase.id]))

describe('hotkey owners', () => {
  it('the first phrase of the list holds a combination, under any spelling; texts it cannot register hold none', () => {
    expect(ownerIds(hotkeyOwners(LIBRARY))).toEqual({ 'Ctrl+Alt+1': 'greeting', 'Ctrl+Alt+2': 'wait' })
  })

  it('are the phrases the hotkey service registers the combinations for', async () => {
    facility()
    const service = new GlobalShortcutService()
    await service.registerAllPhraseShortcuts(() => LIBRARY)
    const registered = Object.fromEntries([...service.phraseShortcuts].map(([key, entry]) => [key, entry.phraseId]))
    expect(registered).toEqual(ownerIds(hotkeyOwners(LIBRARY)))
  })

  it.each([
    ['a combination the first phrase holds, asked for by another', 'CTRL+ALT+1', 'goodbye', 'greeting'],
    ['the holder itself', 'Ctrl+Alt+1', 'greeting', null],
    ['a new phrase', 'Control+Alt+2', null, 'wait'],
    ['a free combination', 'Ctrl+Alt+3', null, null],
    ['the show/hide hotkey', 'Ctrl+Shift+S', 'greeting', 'show/hide'],
  ])('%s: %s for %s is held by %s', (_, hotkey, phraseId, expected) => {
    const holder = otherHolder(hotkey, { owners: hotkeyOwners(LIBRARY), showHide: 'Ctrl+Shift+S', phraseId })
    expect(holder === null ? null : holder.showHide ? 'show/hide' : holder.phrase.id).toBe(expected)
  })
})

describe('the name of a phrase in a hotkey message', () => {
  it.each([
    [{ title: ' Greeting ', text: 'Hello' }, 'Greeting'],
    [{ title: '', text: 'file:///tmp/a.png\n\n  Thanks for chatting with us.\nBye' }, 'Thanks for chatting with us.'],
    [{ title: null, text: 'A reply that runs on well past thirty characters' }, 'A reply that runs on well past…'],
    [{ title: null, text: '😀'.repeat(31) }, '😀'.repeat(30) + '…'],
  ])('%j is named %j', (phrase, name) => {
    expect(phraseName(phrase)).toBe(name)
  })
})
