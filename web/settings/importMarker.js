// A mark in the web view's storage while an import runs. A page that loads
// and finds it was cut off mid-import (its web process ended, the program was
// quit), so the user is told that the import did not finish, and what to do
// about the file; the rows stored before the cut stay where they are. The
// mark holds when the import began (what it stored was created from then on),
// the kind of file ("json" or "excel") and the file's name.
const KEY = 'importInProgress'

export function markImportStarted({ kind = null, name = '' } = {}, now = new Date()) {
  try {
    localStorage.setItem(KEY, JSON.stringify({ started: now.toISOString(), kind, name }))
  } catch (error) {
    console.error('Failed to mark the import as running:', error)
  }
}

export function markImportEnded() {
  try {
    localStorage.removeItem(KEY)
  } catch (error) {
    console.error('Failed to mark the import as ended:', error)
  }
}

// The import that was cut off before this page loaded: { started, kind, name }
// (kind and name null and '' for a mark that does not say them), or null when
// none was. The mark is gone after.
export function takeInterruptedImport() {
  let text
  try {
    text = localStorage.getItem(KEY)
    localStorage.removeItem(KEY)
  } catch {
    return null
  }
  if (text === null) return null
  const cut = { started: null, kind: null, name: '' }
  try {
    const mark = JSON.parse(text)
    if (mark && typeof mark === 'object') {
      if (typeof mark.started === 'string') cut.started = mark.started
      if (mark.kind === 'json' || mark.kind === 'excel') cut.kind = mark.kind
      if (typeof mark.name === 'string') cut.name = mark.name
    }
  } catch {
    // An older mark held the time alone.
    cut.started = text
  }
  return cut
}

// A stored time (RFC 3339, up to nine digits of fraction) in milliseconds.
function timeOf(text) {
  return Date.parse(String(text).replace(/(\.\d{3})\d+/, '$1'))
}

// The phrases of `phrases` created from `started` on: what an import that
// began then had stored before it was cut off.
export function phrasesStoredSince(phrases, started) {
  const from = timeOf(started)
  if (Number.isNaN(from)) return []
  return phrases.filter((p) => timeOf(p.created_at) >= from)
}
