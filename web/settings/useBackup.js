// The "Backup & Restore" section's actions: export of the library to a JSON
// backup or a sheet, import of either, clearing the library after a
// confirmation, and the import template's address.
import { reactive, ref } from 'vue'
import { invoke } from '../native/core.js'
import { open as openDialog, save as saveDialog } from '../native/dialog.js'
import { FileTooLarge, SheetRefused, readSheetRows, readTextFile, writeFile, writeTextFile } from '../native/fs.js'
import { open as openInBrowser } from '../native/shell.js'
import { loadAppConfig } from '../shell/services/api.js'
import {
  EXPORT_FILTERS, IMPORT_FILTERS, buildBackup, completionNotice, defaultBackupName, extensionOf, importKindOf,
  importSheetRows, mergeImportData, serializeBackup, validateImportData,
} from './backup.js'
import { exportNotice, sheetImportTakes, sheetRefusalText, sheetRows, workbookBytes } from './spreadsheet.js'
import { markImportEnded, markImportStarted } from './importMarker.js'

// The largest JSON backup the settings view reads: ten thousand phrases take a
// few megabytes.
export const MAX_BACKUP_FILE_BYTES = 64 * 1024 * 1024

function errorText(e) {
  return e instanceof Error ? e.message : String(e)
}

// view: the settings view's instance (its store, t, showToast and the four
// values that the backup's settings record).
export function useBackup(view) {
  const { store, t, showToast } = view
  const isImporting = ref(false)
  const showClearConfirm = ref(false)
  // Phrases done and to do while an import creates its phrases.
  const importProgress = reactive({ done: 0, total: 0 })

  const context = () => ({
    store,
    t,
    notify: showToast,
    progress: (done, total) => {
      importProgress.done = done
      importProgress.total = total
    },
  })

  function viewSettings() {
    return {
      theme: view.themeChoice.value,
      language: store.locale,
      alwaysOnTop: view.alwaysOnTop.value,
      autostart: view.autostartEnabled.value,
      globalHotkey: view.hotkeyText.value,
    }
  }

  async function writeJsonBackup(backup, path) {
    await writeTextFile(path, serializeBackup(backup))
  }

  async function writeExcelBackup(backup, path) {
    const headers = [
      t('toast.excelHeaders.primaryCategory'),
      t('toast.excelHeaders.secondaryCategory'),
      t('toast.excelHeaders.phraseTitle'),
      t('toast.excelHeaders.phraseContent'),
    ]
    const rows = sheetRows(backup, headers)
    const bytes = await workbookBytes(rows, t('settings.exportSettings.phrasesSheetName'))
    await writeFile(path, bytes)
    return sheetImportTakes(rows, bytes)
  }

  async function exportBackup() {
    let path
    let takenBack = true
    try {
      const backup = buildBackup(store, viewSettings())
      path = await saveDialog({ defaultPath: defaultBackupName(), filters: EXPORT_FILTERS })
      if (!path) return
      const ext = extensionOf(path)
      if (ext === 'json') await writeJsonBackup(backup, path)
      else if (ext === 'xlsx') takenBack = await writeExcelBackup(backup, path)
      else {
        showToast(t('toast.fileFormatNotSupported'), 'error')
        return
      }
      console.log('Exported', backup.phrases.length, 'phrases,', backup.groups.length, 'groups,',
        backup.categories.length, 'categories')
    } catch (error) {
      console.error('Export failed:', errorText(error))
      showToast(t('toast.exportFailed'), 'error')
      return
    }
    showToast(exportNotice(takenBack, t), 'success')
    try {
      await invoke('show_item_in_folder', { file_path: path })
    } catch (error) {
      console.error('Failed to show the exported file:', error)
    }
  }

  async function reloadLibrary() {
    await Promise.all([store.loadCategories(), store.loadGroups(), store.loadPhrases()])
  }

  async function importJsonFile(path) {
    try {
      // A backup past the cap is refused before it is read: the page parses
      // it whole, so a larger file would only stall the window.
      const data = JSON.parse(await readTextFile(path, { maxBytes: MAX_BACKUP_FILE_BYTES }))
      const { valid, message } = validateImportData(data, t)
      if (!valid) throw new Error(`JSON格式验证失败：${message}`)
      // The merge adds its rows as a batch; the lists are reloaded here once,
      // and the phrase hotkeys registered once, for the whole file.
      const result = await mergeImportData(data, { ...context(), reload: false })
      console.log('JSON import finished:', result)
      const notice = completionNotice(result, t)
      showToast(notice.message, notice.type)
      await reloadLibrary()
      if (result.successCount > 0) await store.registerAllPhraseShortcuts()
    } catch (error) {
      if (error instanceof FileTooLarge) {
        console.error('Import failed:', errorText(error))
        showToast(t('toast.jsonTooLarge'), 'error')
        return
      }
      showToast(t('toast.jsonImportFailed'), 'error')
      throw error
    }
  }

  async function importExcelFile(path) {
    let rows
    try {
      // Read by a process of the program's own, which no file can take the
      // window down with; only the rows come back.
      rows = await readSheetRows(path)
    } catch (error) {
      if (error instanceof SheetRefused) {
        // Said in its own words: which limit, and what to do.
        console.error('Import failed:', errorText(error))
        showToast(sheetRefusalText(error, t), 'error')
        return
      }
      showToast(t('toast.excelParseFailed'), 'error')
      throw error
    }
    const result = await importSheetRows(rows, context())
    if (result === null) return
    console.log('Sheet import finished:', result)
    const notice = completionNotice(result, t, { successWhenNothingFailed: false })
    showToast(notice.message, notice.type)
  }

  async function importBackup() {
    if (isImporting.value) return
    let path
    try {
      path = await openDialog({ multiple: false, filters: IMPORT_FILTERS })
    } catch (error) {
      console.error('Failed to open the file dialog:', error)
      showToast(t('toast.importFailed'), 'error')
      return
    }
    if (Array.isArray(path)) path = path[0]
    if (!path) return
    isImporting.value = true
    markImportStarted()
    importProgress.done = 0
    importProgress.total = 0
    try {
      const kind = importKindOf(path)
      if (kind === 'json') await importJsonFile(path)
      else if (kind === 'excel') await importExcelFile(path)
      else showToast(t('toast.fileFormatNotSupported'), 'error')
    } catch (error) {
      console.error('Import failed:', errorText(error))
      showToast(t('toast.importFailed'), 'error')
    } finally {
      markImportEnded()
      isImporting.value = false
    }
  }

  function confirmClearData() {
    showClearConfirm.value = true
  }

  function cancelClearData() {
    showClearConfirm.value = false
  }

  async function clearAllData() {
    const args = store.isLoggedIn && store.user?.id ? { user_id: store.user.id } : {}
    try {
      await invoke('clear_user_data', args)
    } catch (error) {
      console.error('Failed to clear data:', error)
      showClearConfirm.value = false
      showToast(t('toast.dataClearFailed'), 'error')
      return
    }
    showClearConfirm.value = false
    await store.init()
    showToast(t('toast.dataClearSuccess'), 'success')
  }

  async function openImportTemplate() {
    try {
      const config = await loadAppConfig()
      await openInBrowser(config.EXTERNAL_LINKS.importTemplate)
    } catch (error) {
      console.error('Failed to open the import template:', error)
    }
  }

  return {
    isImporting,
    importProgress,
    showClearConfirm,
    exportBackup,
    importBackup,
    confirmClearData,
    cancelClearData,
    clearAllData,
    openImportTemplate,
  }
}
