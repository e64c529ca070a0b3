// Recording a phrase hotkey from one key press in the editor's hotkey field.
// The text has the form the hotkey service registers: the held modifiers in
// the order Ctrl, Shift, Alt, Meta, then the pressed key in upper case, joined
// by "+". Only a combination that can actually be registered is taken, so the
// editor never stores a hotkey that would never fire (or one, like a bare
// letter, that would take that key away from every other program).

const MODIFIER_KEYS = ['Control', 'Shift', 'Alt', 'Meta']

export function combinationOf(event) {
  const parts = []
  if (event.ctrlKey) parts.push('Ctrl')
  if (event.shiftKey) parts.push('Shift')
  if (event.altKey) parts.push('Alt')
  if (event.metaKey) parts.push('Meta')
  const key = event.key ?? ''
  const hasMainKey = key !== '' && !MODIFIER_KEYS.includes(key)
  if (hasMainKey) parts.push(key.toUpperCase())
  return { text: parts.join('+'), hasMainKey }
}

// The hotkey text a key press records, or null when it records nothing:
// modifiers alone are still being held down; anything else that
// `canRegister` refuses is reported and dropped.
export function recordedHotkey(event, canRegister) {
  const { text, hasMainKey } = combinationOf(event)
  if (!hasMainKey) return null
  if (!canRegister(text)) {
    console.warn('Invalid shortcut format:', text)
    return null
  }
  console.log('Recorded hotkey:', text)
  return text
}
