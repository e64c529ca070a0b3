// The store "import": the library import of a JSON backup or a sheet, which
// lives as long as the page, not as the settings view that starts it. Its
// guard, its progress and its end outlast the view: leaving the view and
// coming back shows the import still running, a second import cannot start
// while one runs, and the import's messages go to whichever view listens last
// (the settings view while it is shown, else the root window).
import { defineStore } from 'pinia'
import { reactive, ref, shallowRef } from 'vue'
import { open as openDialog } from '../native/dialog.js'
import { i18n } from '../shell/i18n/ui.js'
import { useAppStore } from '../shell/stores/app.js'
import { markImportEnded, markImportStarted } from './importMarker.js'

function errorText(e) {
  return e instanceof Error ? e.message : String(e)
}

export const useImportStore = defineStore('import', () => {
  const app = useAppStore()
  const t = (...args) => i18n.global.t(...args)

  const isImporting = ref(false)
  // Phrases done and to do while an import creates its phrases.
  const progress = reactive({ done: 0, total: 0 })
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
  function notify(message, type) {
    listeners.at(-1)?.(message, type)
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
    }
  }

  // The import button: a file from the open dialog, then its import. Does
  // nothing while an import runs.
  async function importBackup() {
    if (isImporting.value) return
    let path
    let flow
    try {
      // The import's code comes with the first import.
      flow = await import('./importFlow.js')
      path = await openDialog({ multiple: false, filters: flow.IMPORT_FILTERS })
    } catch (error) {
      console.error('Failed to open the file dialog:', error)
      notify(t('toast.importFailed'), 'error')
      return
    }
    if (Array.isArray(path)) path = path[0]
    // A second click while the dialog was open started its own dialog; the
    // import that got there first runs, the later one is dropped.
    if (!path || isImporting.value) return
    isImporting.value = true
    markImportStarted()
    progress.done = 0
    progress.total = 0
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
      isImporting.value = false
    }
    if (notice) notify(notice.message, notice.type)
  }

  // The list takes where the last import put its phrases once.
  function takePlaced() {
    placed.value = null
  }

  return { isImporting, progress, placed, importBackup, listenToNotices, takePlaced }
})
