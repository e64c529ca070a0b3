// The store "import": the library import of a JSON backup or a sheet, which
// lives as long as the page, not as the settings view that starts it. Its
// guard, its progress and its end outlast the view: leaving the view and
// coming back shows the import still running, a second import cannot start
// while one runs, and the import's messages go to whichever view listens last
// (the settings view while it is shown, else the root window).
import { defineStore } from 'pinia'
import { reactive, ref, shallowRef } from 'vue'
import { open as openDialog } from '../native/dialog.js'
import { FileTooLarge, readFile, readTextFile } from '../native/fs.js'
import { i18n } from '../shell/i18n/ui.js'
import { useAppStore } from '../shell/stores/app.js'
import { IMPORT_FILTERS, completionNotice, importKindOf, importSheetRows, mergeImportData, validateImportData } from './backup.js'
import { MAX_SHEET_FILE_BYTES, SheetTooLarge } from './spreadsheet.js'
import { readSheetRows } from './sheetWorker.js'
import { markImportEnded, markImportStarted } from './importMarker.js'

// The largest JSON backup the import reads: ten thousand phrases take a few
// megabytes.
export const MAX_BACKUP_FILE_BYTES = 64 * 1024 * 1024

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

  async function reloadLibrary() {
    await Promise.all([app.loadCategories(), app.loadGroups(), app.loadPhrases()])
  }

  async function importJsonFile(path, groups) {
    try {
      // A backup past the cap is refused before it is read: the page parses
      // it whole, so a larger file would only stall the window.
      const data = JSON.parse(await readTextFile(path, { maxBytes: MAX_BACKUP_FILE_BYTES }))
      const { valid, message } = validateImportData(data, t)
      if (!valid) throw new Error(`JSON格式验证失败：${message}`)
      // The merge adds its rows in batches; the lists are reloaded here once,
      // and the phrase hotkeys registered once, for the whole file.
      const result = await mergeImportData(data, { ...context(groups), reload: false })
      console.log('JSON import finished:', result)
      await reloadLibrary()
      if (result.successCount > 0) await app.registerAllPhraseShortcuts()
      return completionNotice(result, t)
    } catch (error) {
      if (error instanceof FileTooLarge) {
        console.error('Import failed:', errorText(error))
        return { message: t('toast.jsonTooLarge'), type: 'error' }
      }
      notify(t('toast.jsonImportFailed'), 'error')
      throw error
    }
  }

  async function importExcelFile(path, groups) {
    let rows
    try {
      // A file past the cap is refused before it is read; the rest is read
      // in a worker, so that no sheet holds up the window.
      rows = await readSheetRows(await readFile(path, { maxBytes: MAX_SHEET_FILE_BYTES }), path)
    } catch (error) {
      if (error instanceof SheetTooLarge || error instanceof FileTooLarge) {
        // Said in its own words: the file is fine, only too large to take in.
        console.error('Import failed:', errorText(error))
        return { message: t('toast.excelTooLarge'), type: 'error' }
      }
      notify(t('toast.excelParseFailed'), 'error')
      throw error
    }
    const result = await importSheetRows(rows, context(groups))
    if (result === null) return null
    console.log('Sheet import finished:', result)
    return completionNotice(result, t, { successWhenNothingFailed: false })
  }

  // The import button: a file from the open dialog, then its import. Does
  // nothing while an import runs.
  async function importBackup() {
    if (isImporting.value) return
    let path
    try {
      path = await openDialog({ multiple: false, filters: IMPORT_FILTERS })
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
      const kind = importKindOf(path)
      if (kind === 'json') notice = await importJsonFile(path, groups)
      else if (kind === 'excel') notice = await importExcelFile(path, groups)
      else notice = { message: t('toast.fileFormatNotSupported'), type: 'error' }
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
