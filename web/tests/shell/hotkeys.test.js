import { describe, expect, it } from 'vitest'
import { canonicalShortcut, isSentByProgram, recordKeyEvent, shortcutRefusal } from '../../shell/hotkeys.js'
import shared from '../../../tests/shared/shortcut_texts.json'

describe('hotkey texts', () => {
  it('name one combination by one text, as the native reader does', () => {
    for (const { text, canonical } of shared.texts) {
      expect(canonicalShortcut(text), JSON.stringify(text)).toBe(canonical)
      if (canonical !== null) expect(canonicalShortcut(canonical), canonical).toBe(canonical)
    }
    for (const text of shared.sent_by_program) expect(isSentByProgram(text), text).toBe(true)
    for (const text of shared.not_sent_by_program) expect(isSentByProgram(text), text).toBe(false)
  })

  it.each([
    ['Ctrl+Alt+1', null],
    ['Ctrl++', null],
    ['Control+Q', null],
    ['Meta+F9', null],
    ['F9', 'needsModifier'],
    ['Shift+F5', 'needsModifier'],
    ['Shift+A', 'needsModifier'],
    ['A', 'needsModifier'],
    ['Ctrl+V', 'reserved'],
    ['control+c', 'reserved'],
    ['Ctrl+Return', 'reserved'],
    ['Enter', 'reserved'],
    ['Shift+Insert', 'reserved'],
    ['Ctrl+Shift+UNIDENTIFIED', 'unknownKey'],
    ['Ctrl+Shift', 'unknownKey'],
  ])('%j may be a hotkey unless %s', (text, refusal) => {
    expect(shortcutRefusal(text)).toBe(refusal)
  })
})

describe('the recorders\' rule for one key-down', () => {
  const key = (k, mods = {}) => ({ key: k, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...mods })
  it.each([
    ['modifiers still held', key('Control', { ctrlKey: true }), null],
    ['a combination', key('1', { ctrlKey: true, altKey: true }), { hotkey: 'Ctrl+Alt+1' }],
    ['a letter in lower case', key('q', { ctrlKey: true }), { hotkey: 'Ctrl+Q' }],
    ['the plus key', key('+', { ctrlKey: true, shiftKey: true }), { hotkey: 'Ctrl+Shift++' }],
    ['F5 alone', key('F5'), { refused: 'phrases.hotkeyNeedsModifier' }],
    ['a key the reader does not know', key('Unidentified', { ctrlKey: true, shiftKey: true }),
      { refused: 'phrases.hotkeyUnknownKey' }],
    ['the paste keystroke', key('v', { ctrlKey: true }), { refused: 'phrases.hotkeyReserved' }],
    ['Ctrl+Enter', key('Enter', { ctrlKey: true }), { refused: 'phrases.hotkeyReserved' }],
    ['the Super key alone', key('Super'), null],
    ['the Super key alone, named OS', key('OS'), null],
    ['the Meta key alone', key('Meta', { metaKey: true }), null],
    ['Super with V, reported as Meta', key('v', { metaKey: true }), { hotkey: 'Meta+V' }],
    ['Super with V, reported by the modifier state', { ...key('v'), getModifierState: (m) => m === 'Super' },
      { hotkey: 'Meta+V' }],
  ])('%s', (_, event, expected) => {
    expect(recordKeyEvent(event)).toEqual(expected)
  })

  it('Super with V, seen only as the Super key\'s own press before the V, records Meta+V', () => {
    expect(recordKeyEvent(key('v'), { superHeld: true })).toEqual({ hotkey: 'Meta+V' })
    expect(recordKeyEvent(key('v', { ctrlKey: true, shiftKey: true }), { superHeld: true }))
      .toEqual({ hotkey: 'Ctrl+Shift+Meta+V' })
    expect(recordKeyEvent(key('v'))).toEqual({ refused: 'phrases.hotkeyNeedsModifier' })
  })
})
