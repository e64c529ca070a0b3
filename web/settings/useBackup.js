// The "Backup & Restore" section's actions: export of the library to a JSON
// backup or a sheet, import of either (run by the import store, so that it
// outlives the view), clearing the library after a confirmation, and the
// import template's address.
import { onScopeDispose, ref } from 'vue'
import { storeToRefs } from 'pinia'
import { invoke } from '../native/core.js'
import { save as saveDialog } from '../native/dialog.js'
import { writeFile, writeTextFile } from '../native/fs.js'
import { open as openInBrowser } from '../native/shell.js'
import { loadAppConfig } from '../shell/services/api.js'
import { EXPORT_FILTERS, buildBackup, defaultBackupName, extensionOf, serializeBackup } from './backup.js'
import { exportNotice, sheetImportTakes, sheetRows, workbookBytes } from './spreadsheet.js'
import { useImportStore } from './importStore.js'

function errorText(e) {
  return e instanceof Error ? e.message : String(e)
}

// view: the settings view's instance (its store, t, showToast and the four
// values that the backup's settings record).
export function useBackup(view) {
  const { store, t, showToast } = view
  const imports = useImportStore()
  const { isImporting, phase: importPhase } = storeToRefs(imports)
  const importProgress = imports.progress
  // While the view is there, the import's messages are shown in its toast.
  onScopeDispose(imports.listenToNotices(showToast))
  const showClearConfirm = ref(false)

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
    importPhase,
    importProgress,
    showClearConfirm,
    exportBackup,
    importBackup: () => imports.importBackup(),
    confirmClearData,
    cancelClearData,
    clearAllData,
    openImportTemplate,
  }
}
