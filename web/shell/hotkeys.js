// Hotkey texts: a key combination written as names joined by "+". The
// native hotkey reader takes many spellings of one combination ("Control+Q",
// "ctrl+KeyQ" and "Ctrl+Q" are one), so every comparison, every stored text
// and every map key here goes through `canonicalShortcut`, the reader's rule
// written once more: "Ctrl", "Shift", "Alt", "Meta" in this order, then the
// key as the recorders write it ("Q", "1", "F5", "ENTER", "+", " ").
// tests/shared/shortcut_texts.json holds this module and the native reader to
// one table.

const MODIFIERS = ['Ctrl', 'Shift', 'Alt', 'Meta']

const MODIFIER_NAMES = new Map([
  ['ctrl', 'Ctrl'], ['control', 'Ctrl'], ['cmdorctrl', 'Ctrl'], ['cmdorcontrol', 'Ctrl'],
  ['commandorctrl', 'Ctrl'], ['commandorcontrol', 'Ctrl'],
  ['shift', 'Shift'],
  ['alt', 'Alt'], ['option', 'Alt'],
  ['meta', 'Meta'], ['super', 'Meta'], ['cmd', 'Meta'], ['command', 'Meta'],
])

// Keys that one character names, by that character (letters and digits aside).
const CHARACTER_KEYS = '-=[]\\;\'`,./!@#$%^&*()_+{}|:"~<>? '

// Named keys: each spelling the reader takes, with the key's canonical name.
const NAMED_KEYS = new Map([
  ['enter', 'ENTER'], ['return', 'ENTER'], ['space', ' '], ['tab', 'TAB'],
  ['escape', 'ESCAPE'], ['esc', 'ESCAPE'], ['backspace', 'BACKSPACE'],
  ['delete', 'DELETE'], ['del', 'DELETE'], ['insert', 'INSERT'], ['home', 'HOME'], ['end', 'END'],
  ['pageup', 'PAGEUP'], ['pagedown', 'PAGEDOWN'],
  ['arrowup', 'ARROWUP'], ['up', 'ARROWUP'], ['arrowdown', 'ARROWDOWN'], ['down', 'ARROWDOWN'],
  ['arrowleft', 'ARROWLEFT'], ['left', 'ARROWLEFT'], ['arrowright', 'ARROWRIGHT'], ['right', 'ARROWRIGHT'],
  ['minus', '-'], ['equal', '='], ['plus', '+'],
  ['bracketleft', '['], ['bracketright', ']'], ['backslash', '\\'], ['semicolon', ';'], ['quote', '\''],
  ['backquote', '`'], ['comma', ','], ['period', '.'], ['slash', '/'],
  ['capslock', 'CAPSLOCK'], ['numlock', 'NUMLOCK'], ['scrolllock', 'SCROLLLOCK'],
  ['printscreen', 'PRINTSCREEN'], ['pause', 'PAUSE'], ['contextmenu', 'CONTEXTMENU'],
  ['numadd', 'NUMPADADD'], ['numpadadd', 'NUMPADADD'],
  ['numsubtract', 'NUMPADSUBTRACT'], ['numpadsubtract', 'NUMPADSUBTRACT'],
  ['nummultiply', 'NUMPADMULTIPLY'], ['numpadmultiply', 'NUMPADMULTIPLY'],
  ['numdivide', 'NUMPADDIVIDE'], ['numpaddivide', 'NUMPADDIVIDE'],
  ['numdecimal', 'NUMPADDECIMAL'], ['numpaddecimal', 'NUMPADDECIMAL'],
  ['numenter', 'NUMPADENTER'], ['numpadenter', 'NUMPADENTER'],
  ['numequal', 'NUMPADEQUAL'], ['numpadequal', 'NUMPADEQUAL'],
  ['audiovolumeup', 'AUDIOVOLUMEUP'], ['audiovolumedown', 'AUDIOVOLUMEDOWN'],
  ['audiovolumemute', 'AUDIOVOLUMEMUTE'], ['mediaplaypause', 'MEDIAPLAYPAUSE'],
  ['mediastop', 'MEDIASTOP'], ['mediatracknext', 'MEDIATRACKNEXT'],
  ['mediatrackprevious', 'MEDIATRACKPREVIOUS'],
])

// The keystrokes the program sends itself when it pastes, copies and sends.
// A hotkey on one of them would catch the program's own keys.
const SENT_BY_PROGRAM = new Set(['Ctrl+V', 'Ctrl+C', 'ENTER', 'Ctrl+ENTER', 'Shift+INSERT'])

// A number from lo to hi in plain decimal (no leading zero).
function smallNumber(text, lo, hi) {
  if (!/^[1-9]?[0-9]$/.test(text)) return null
  const n = Number(text)
  return n >= lo && n <= hi ? n : null
}

// The canonical name of a main key, given in lower case; null when unknown.
function mainKey(name) {
  if (name.length === 1) {
    if (/[a-z0-9]/.test(name)) return name.toUpperCase()
    return CHARACTER_KEYS.includes(name) ? name : null
  }
  if (NAMED_KEYS.has(name)) return NAMED_KEYS.get(name)
  if (/^key[a-z]$/.test(name)) return name[3].toUpperCase()
  if (name.startsWith('digit')) {
    const n = smallNumber(name.slice(5), 0, 9)
    if (n !== null) return String(n)
  }
  if (name[0] === 'f') {
    const n = smallNumber(name.slice(1), 1, 24)
    if (n !== null) return `F${n}`
  }
  for (const prefix of ['numpad', 'num']) {
    if (name.startsWith(prefix)) {
      const n = smallNumber(name.slice(prefix.length), 0, 9)
      if (n !== null) return `NUMPAD${n}`
    }
  }
  return null
}

// Split at "+"; a "+" at the very end after a separator is the key itself.
function splitNames(text) {
  const parts = text.split('+')
  if (parts.length >= 2 && parts[parts.length - 1] === '' && parts[parts.length - 2] === '') {
    parts.pop()
    parts[parts.length - 1] = '+'
  }
  return parts
}

function trimBlanks(text) {
  return text.replace(/^[ \t]+|[ \t]+$/g, '')
}

// The combination a text names: its modifiers and its main key's canonical
// name, or null when the native reader would refuse the text.
export function parseShortcut(text) {
  if (typeof text !== 'string' || trimBlanks(text) === '') return null
  const modifiers = new Set()
  let key = null
  for (const raw of splitNames(text)) {
    let part = trimBlanks(raw)
    if (part === '' && raw !== '') part = ' '  // the recorders write the space bar so
    if (part === '') return null
    const name = part.toLowerCase()
    if (MODIFIER_NAMES.has(name)) {
      modifiers.add(MODIFIER_NAMES.get(name))
      continue
    }
    const k = mainKey(name)
    if (k === null || key !== null) return null
    key = k
  }
  if (key === null) return null
  return { modifiers, key }
}

// The one text of the combination a text names, or null.
export function canonicalShortcut(text) {
  const parsed = parseShortcut(text)
  if (!parsed) return null
  return [...MODIFIERS.filter((m) => parsed.modifiers.has(m)), parsed.key].join('+')
}

export function isSentByProgram(text) {
  return SENT_BY_PROGRAM.has(canonicalShortcut(text))
}

// Why a text may not become a system-wide hotkey, or null when it may:
// 'unknownKey' (not one readable key after its modifiers), 'reserved' (a
// keystroke the program sends itself), 'needsModifier' (no Ctrl, Alt or Meta:
// a lone key, Shift with a key or a bare function key would take that key
// from every other program).
export function shortcutRefusal(text) {
  const parsed = parseShortcut(text)
  if (!parsed) return 'unknownKey'
  if (isSentByProgram(text)) return 'reserved'
  const { modifiers } = parsed
  if (!modifiers.has('Ctrl') && !modifiers.has('Alt') && !modifiers.has('Meta')) return 'needsModifier'
  return null
}

export function canRegisterShortcut(text) {
  return shortcutRefusal(text) === null
}

// The message keys of the refusals, as the recorders show them.
export const REFUSAL_MESSAGES = {
  unknownKey: 'phrases.hotkeyUnknownKey',
  reserved: 'phrases.hotkeyReserved',
  needsModifier: 'phrases.hotkeyNeedsModifier',
}

// The key values of the modifier keys themselves. The Super (Windows) key is
// "Meta" in most web views, "Super" or "OS" in some.
const MODIFIER_KEYS = ['Control', 'Shift', 'Alt', 'Meta', 'Super', 'OS']
const SUPER_KEYS = ['Meta', 'Super', 'OS']

// Whether a key event is the press or release of the Super key itself.
export function isSuperKey(event) {
  return SUPER_KEYS.includes(event?.key) || /^(Meta|OS)(Left|Right)$/.test(event?.code ?? '')
}

// Whether Super is held during a key event. A Linux web view may leave
// metaKey false with the Super key down (X11 reports it as Mod4, which the
// web view does not map to Meta), so `superHeld`, what the field saw of the
// Super key's own presses, counts too. Super is recorded as "Meta", the name
// the hotkey reader takes for it.
function superHeldIn(event, superHeld) {
  if (superHeld || event.metaKey) return true
  const state = typeof event.getModifierState === 'function' ? (name) => event.getModifierState(name) : () => false
  return SUPER_KEYS.some(state)
}

// A text that is to become a hotkey, as the recorders take it: { hotkey }
// with its canonical text, or { refused } with the message key of why not.
export function recordShortcutText(text) {
  const refusal = shortcutRefusal(text)
  if (refusal) {
    console.warn('Hotkey refused (' + refusal + '):', text)
    return { refused: REFUSAL_MESSAGES[refusal] }
  }
  return { hotkey: canonicalShortcut(text) }
}

// The rule of both recorders (phrase editor and settings) for one key-down:
// null while only modifiers are held (nothing to record yet), else
// { hotkey } with the canonical text to record, or { refused } with the
// message key of why it is not taken.
export function recordKeyEvent(event, { superHeld = false } = {}) {
  const key = event?.key ?? ''
  if (key === '' || MODIFIER_KEYS.includes(key)) return null
  const parts = []
  if (event.ctrlKey) parts.push('Ctrl')
  if (event.shiftKey) parts.push('Shift')
  if (event.altKey) parts.push('Alt')
  if (superHeldIn(event, superHeld)) parts.push('Meta')
  parts.push(key.toUpperCase())
  return recordShortcutText(parts.join('+'))
}
