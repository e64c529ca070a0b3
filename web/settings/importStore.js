// The store "import": the library import of a JSON backup or a sheet, which
// lives as long as the page, not as the settings view that starts it. Its
// guard, its progress and its end outlast the view: leaving the view and
// coming back shows the import still running, a second import cannot start
// while one runs, and the import's messages go to whichever view listens last
// (the settings view while it is shown, else the root window).
import { defineStore } from 'pinia'
import { reactive, ref, shallowRef } from 'vue'
import { open as openDialog } from '../native/dialog.js'
import { endWarmSheetReader, warmSheetReader } from '../native/fs.js'
import { isolate } from '../shell/bidi.js'
import { i18n } from '../shell/i18n/ui.js'
import { useAppStore } from '../shell/stores/app.js'
import { markImportEnded, markImportStarted, phrasesStoredSince, takeInterruptedImport } from './importMarker.js'

function errorText(e) {
  return e instanceof Error ? e.message : String(e)
}

function fileName(path) {
  return String(path).split('/').pop()
}

// How long the notice of an import cut off stays: it says what to do.
export const INTERRUPTED_NOTICE_MS = 15000

export const useImportStore = defineStore('import', () => {
  const app = useAppStore()
  const t = (...args) => i18n.global.t(...args)

  const isImporting = ref(false)
  // Phrases done and to do while an import creates its phrases.
  const progress = reactive({ done: 0, total: 0 })
  // What the import does now: "readingBackup" or "readingSheet" while the
  // file is read, else null.
  const phase = ref(null)
  // The groups that the last import put phrases in, until the list takes them.
  const placed = shallowRef(null)

  // Who shows the messages: the last listener that is still there.
  const listeners = []
  function listenToNotices(show) {
    listeners.push(show)
    return () => {
      const at = listeners.lastIndexOf(show)
      if (at >= 0) listeners.splice(at, 1)
    }
  }
  function notify(message, type, duration) {
    if (duration === undefined) listeners.at(-1)?.(message, type)
    else listeners.at(-1)?.(message, type, duration)
  }

  function context(groups) {
    return {
      store: app,
      t,
      notify,
      placed: groups,
      progress: (done, total) => {
        progress.done = done
        progress.total = total
      },
      phase: (now) => {
        phase.value = now
      },
    }
  }

  // The sheet reader made ready while the dialog shows, and let go when the
  // dialog gives no sheet to read. Neither answers anything the import needs.
  function readerCall(call) {
    call().catch((error) => console.error('The sheet reader:', errorText(error)))
  }

  // The import button: a file from the open dialog, then its import. Does
  // nothing while an import runs.
  async function importBackup() {
    if (isImporting.value) return
    readerCall(warmSheetReader)
    let path
    let flow
    try {
      // The import's code comes with the first import.
      flow = await import('./importFlow.js')
      path = await openDialog({ multiple: false, filters: flow.IMPORT_FILTERS })
    } catch (error) {
      readerCall(endWarmSheetReader)
      console.error('Failed to open the file dialog:', error)
      notify(t('toast.importFailed'), 'error')
      return
    }
    if (Array.isArray(path)) path = path[0]
    // A second click while the dialog was open started its own dialog; the
    // import that got there first runs, the later one is dropped.
    if (!path || isImporting.value) {
      if (!isImporting.value) readerCall(endWarmSheetReader)
      return
    }
    if (flow.importKindOf(path) !== 'excel') readerCall(endWarmSheetReader)
    isImporting.value = true
    markImportStarted({ kind: flow.importKindOf(path), name: fileName(path) })
    progress.done = 0
    progress.total = 0
    phase.value = null
    const groups = new Set()
    let notice = null
    try {
      notice = await flow.importFile(path, context(groups))
    } catch (error) {
      console.error('Import failed:', errorText(error))
      notice = { message: t('toast.importFailed'), type: 'error' }
    } finally {
      markImportEnded()
      if (groups.size > 0) placed.value = { groupIds: [...groups] }
      phase.value = null
      isImporting.value = false
    }
    if (notice) notify(notice.message, notice.type)
  }

  // The list takes where the last import put its phrases once.
  function takePlaced() {
    placed.value = null
  }

  // At the page's start, once the library is loaded: an import that the page
  // before this one was running when it went away is told, with what it had
  // stored (the phrases created since it began) and what to do about the
  // file, and the list turns to where those phrases are.
  function reportInterruptedImport() {
    const cut = takeInterruptedImport()
    if (!cut) return
    const stored = phrasesStoredSince(app.phrases ?? [], cut.started)
    if (stored.length > 0) placed.value = { groupIds: [...new Set(stored.map((p) => p.group_id))] }
    const name = isolate(cut.name)
    const count = stored.length
    let message
    if (cut.kind === null || !cut.started) message = t('toast.importInterrupted')
    else if (count === 0) message = t('toast.importInterruptedNothing', { name })
    else if (cut.kind === 'json') message = t('toast.importInterruptedJson', { name, count }, count)
    else message = t('toast.importInterruptedSheet', { name, count }, count)
    notify(message, 'error', INTERRUPTED_NOTICE_MS)
  }

  return {
    isImporting, progress, phase, placed, importBackup, listenToNotices, takePlaced, reportInterruptedImport,
  }
})
