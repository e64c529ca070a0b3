// Which phrase a phrase hotkey acts for. The hotkey service registers the
// phrases' hotkeys in the order of the store's list, so a combination that
// several phrases name (in any spelling) goes to the first of them; the
// show/hide hotkey comes before them all. The cards, the phrase editor and the
// settings view tell the user from here what a combination does.
import { stripAttachments } from './attachments.js'
import { isolate } from './bidi.js'
import { canRegisterShortcut, canonicalShortcut } from './hotkeys.js'

// The combination a phrase's hotkey field names, as the service keys it; null
// when the field is empty or names nothing the service registers.
export function phraseHotkeyKey(hotkey) {
  const text = typeof hotkey === 'string' ? hotkey.trim() : ''
  if (text === '' || !canRegisterShortcut(text)) return null
  return canonicalShortcut(text)
}

// The phrase that holds each combination: a map from the combination's
// canonical text to the first phrase of the list that names it.
export function hotkeyOwners(phrases) {
  const owners = new Map()
  for (const phrase of phrases ?? []) {
    const key = phraseHotkeyKey(phrase?.hotkey)
    if (key !== null && !owners.has(key)) owners.set(key, phrase)
  }
  return owners
}

// What holds a combination other than the phrase `phraseId` (absent for a
// new phrase): { showHide: true } when it is the show/hide hotkey,
// { phrase } when another phrase holds it, null when nothing else does.
export function otherHolder(hotkey, { owners, showHide, phraseId = null }) {
  const key = phraseHotkeyKey(hotkey)
  if (key === null) return null
  if (showHide && key === canonicalShortcut(showHide)) return { showHide: true }
  const owner = owners.get(key)
  if (owner && owner.id !== phraseId) return { phrase: owner }
  return null
}

const NAME_LENGTH = 30

// How a hotkey message names a phrase: its title, or where it has none the
// start of its text (its first line without attachment lines, cut at 30
// characters).
export function phraseName(phrase) {
  const title = typeof phrase?.title === 'string' ? phrase.title.trim() : ''
  if (title !== '') return title
  const line = stripAttachments(phrase?.text ?? '').split('\n').find((l) => l.trim() !== '')?.trim() ?? ''
  const chars = [...line]
  return chars.length > NAME_LENGTH ? chars.slice(0, NAME_LENGTH).join('') + '…' : line
}

// The message that says what holds a combination: `keys.phrase` names the
// phrase, `keys.showHide` the show/hide hotkey. Both names come from data and
// are isolated within the sentence.
export function holderMessage(t, holder, hotkey, keys) {
  if (holder.showHide) return t(keys.showHide, { hotkey: isolate(hotkey) })
  return t(keys.phrase, { hotkey: isolate(hotkey), name: isolate(phraseName(holder.phrase)) })
}

// The message keys: why a recorder refuses a combination, and why a phrase's
// hotkey does not act.
export const TAKEN_MESSAGES = { phrase: 'phrases.hotkeyTakenByPhrase', showHide: 'phrases.hotkeyTakenByShowHide' }
export const HELD_MESSAGES = { phrase: 'phrases.hotkeyHeldByPhrase', showHide: 'phrases.hotkeyHeldByShowHide' }
