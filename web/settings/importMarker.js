// A mark in the web view's storage while an import runs. A page that loads
// and finds it was cut off mid-import (its web process ended, the program was
// quit), so the user is told that the import did not finish; the rows stored
// before the cut stay where they are.
const KEY = 'importInProgress'

export function markImportStarted() {
  try {
    localStorage.setItem(KEY, new Date().toISOString())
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

// Whether an import was cut off before this page loaded; the mark is gone after.
export function takeInterruptedImport() {
  try {
    const cut = localStorage.getItem(KEY) !== null
    localStorage.removeItem(KEY)
    return cut
  } catch {
    return false
  }
}
