// The settings view's own state and actions: what it reads when it opens, its
// switches, the show/hide hotkey recorder, the sync read-outs, the links and
// the update check started by hand. The settings themselves belong to the
// application store, the theme store and the hotkey service; the view changes
// them through their operations and reports the outcome in its own toast.
import { onBeforeUnmount, reactive, ref } from 'vue'
import { useI18n } from 'vue-i18n'
import { getVersion } from '../native/app.js'
import { disable as disableAutostart, enable as enableAutostart, isEnabled as autostartIsEnabled } from '../native/autostart.js'
import { open as openInBrowser } from '../native/shell.js'
import { check as checkForUpdate } from '../native/updater.js'
import { getCurrentWindow } from '../native/window.js'
import { loadAppConfig } from '../shell/services/api.js'
import { globalShortcutService } from '../shell/services/globalShortcut.js'
import { useHotkeyRecording } from '../phrases/hotkeyRecorder.js'
import { holderMessage, hotkeyOwners, otherHolder } from '../shell/hotkeyOwners.js'
import { useAppStore } from '../shell/stores/app.js'
import { useThemeStore } from '../shell/stores/theme.js'
import { uiLanguageReady } from '../shell/i18n/ui.js'

export const LANGUAGES = [
  { value: 'en', label: 'English' },
  { value: 'zh-CN', label: '简体中文' },
  { value: 'zh-TW', label: '繁體中文' },
  { value: 'ko', label: '한국어' },
  { value: 'ja', label: '日本語' },
]

export const TARGET_LANGUAGES = [
  { value: 'zh', label: '简体中文' },
  { value: 'zh-tw', label: '繁體中文' },
  { value: 'en', label: 'English' },
  { value: 'ko', label: '한국어' },
  { value: 'ja', label: '日本語' },
  { value: 'ru', label: 'Русский' },
  { value: 'vi', label: 'Tiếng Việt' },
  { value: 'th', label: 'ไทย' },
  { value: 'hi', label: 'हिन्दी' },
]

function callBridge(name, ...args) {
  const fn = window[name]
  if (typeof fn === 'function') fn(...args)
}

// The one instance behind the settings view; SettingsTab creates it and hands
// it to its sections.
export function useSettingsView() {
  const { t, locale: uiLocale } = useI18n({ useScope: 'global' })
  const store = useAppStore()
  const theme = useThemeStore()
  const shortcuts = globalShortcutService
  const appWindow = getCurrentWindow()

  const themeChoice = ref('light')
  const alwaysOnTop = ref(true)
  const autostartEnabled = ref(false)
  const hotkeyText = ref('')
  const phraseShortcutsOn = ref(true)
  const syncStatus = ref('unknown')
  const lastSyncTime = ref(null)
  const appVersion = ref('')
  const checkingUpdate = ref(false)
  const showAiReplyHelp = ref(false)
  const toastState = reactive({ visible: false, message: '', type: 'info' })

  let open = true
  let hideTimer = null

  function showToast(message, type = 'info') {
    toastState.message = message
    toastState.type = type
    toastState.visible = true
  }

  function hideToast() {
    toastState.visible = false
  }

  // Each step logs its own failure and leaves its initial value; the next runs regardless.
  async function readStep(failText, run) {
    try {
      await run()
    } catch (error) {
      console.error(failText, error)
    }
  }

  async function loadSyncState() {
    try {
      const dirty = await store.checkDirtyData()
      // The store answers null when the check itself failed.
      syncStatus.value = dirty === true ? 'dirty' : dirty === false ? 'synced' : 'unknown'
    } catch (error) {
      console.error('检查同步状态失败:', error)
      syncStatus.value = 'unknown'
    }
    try {
      const text = await store.getLastSyncTime()
      const time = typeof text === 'string' && text !== '' ? new Date(text) : null
      lastSyncTime.value = time && !Number.isNaN(time.getTime()) ? time : null
    } catch (error) {
      console.error('获取最后同步时间失败:', error)
    }
  }

  async function load() {
    themeChoice.value = theme.isDarkMode ? 'dark' : 'light'
    await readStep('Failed to get app version:', async () => {
      appVersion.value = String(await getVersion())
    })
    await readStep('Failed to get always on top status:', async () => {
      alwaysOnTop.value = Boolean(await appWindow.isAlwaysOnTop())
    })
    await readStep('Failed to get autostart status:', async () => {
      autostartEnabled.value = Boolean(await autostartIsEnabled())
    })
    // Only a hotkey that is registered is shown: a stored text whose
    // registration failed is not active, and there is no built-in default.
    await readStep('Failed to get current global shortcut:', async () => {
      hotkeyText.value = shortcuts.getCurrentShortcut() ?? ''
    })
    await readStep('Failed to get phrase shortcuts status:', async () => {
      phraseShortcutsOn.value = shortcuts.getPhraseShortcutsEnabled()
    })
    if (open && store.isLoggedIn) await loadSyncState()
  }

  function onThemeChange() {
    const choice = themeChoice.value
    if (choice === 'system') {
      const dark = typeof window.matchMedia === 'function' && window.matchMedia('(prefers-color-scheme: dark)').matches
      theme.setTheme(dark ? 'dark' : 'light')
    } else {
      theme.setTheme(choice)
    }
  }

  // The select has written the store's locale already. The language's table
  // is fetched first (once), so the whole page changes at once; of two quick
  // changes the last one stands.
  let languageTicket = 0
  async function onLanguageChange() {
    const code = store.locale
    const ticket = ++languageTicket
    await uiLanguageReady(code)
    if (ticket !== languageTicket) return
    uiLocale.value = code
    store.setLocale(code)
  }

  async function toggleAlwaysOnTop() {
    alwaysOnTop.value = !alwaysOnTop.value
    try {
      await appWindow.setAlwaysOnTop(alwaysOnTop.value)
    } catch (error) {
      console.error('Failed to toggle always on top:', error)
      alwaysOnTop.value = !alwaysOnTop.value
    }
  }

  async function toggleAutostart() {
    try {
      if (autostartEnabled.value) {
        await disableAutostart()
        autostartEnabled.value = false
      } else {
        await enableAutostart()
        autostartEnabled.value = true
      }
    } catch (error) {
      console.error('Failed to toggle autostart:', error)
    }
  }

  async function toggleAttachToBrowser() {
    try {
      const on = await store.toggleAttachToBrowser()
      showToast(t(on ? 'settings.attachToBrowser.enabled' : 'settings.attachToBrowser.disabled'), 'success')
    } catch (error) {
      console.error('Failed to toggle attach to browser:', error)
      showToast(t('settings.attachToBrowser.error'), 'error')
    }
  }

  async function toggleAIReply() {
    try {
      const on = await store.toggleAIReply()
      if (on && !store.isLoggedIn) showToast(t('aiReply.loginRequired'), 'info')
      else showToast(t(on ? 'settings.aiReply.enabled' : 'settings.aiReply.disabled'), 'success')
    } catch (error) {
      console.error('Failed to toggle AI reply:', error)
      showToast(t('settings.aiReply.error'), 'error')
    }
  }

  // The select has written the store's targetLanguage already.
  function onTargetLanguageChange() {
    store.updateTranslateSettings({ ...store.translateSettings })
    showToast(t('settings.translation.settingsSaved'), 'success')
  }

  function toggleSendAfterTranslate() {
    store.updateTranslateSettings({ sendAfterTranslate: !store.translateSettings.sendAfterTranslate })
    const on = store.translateSettings.sendAfterTranslate
    showToast(t(on ? 'settings.translation.sendAfterTranslateEnabled' : 'settings.translation.sendAfterTranslateDisabled'), 'success')
  }

  // The field records by the phrase editor's rule: every key-down that gives
  // a combination the hotkey facility can take is a registration attempt (the
  // field then shows what is registered); one it refuses says why. A
  // combination that a phrase holds is taken from the phrase, and the toast
  // names the phrase that loses it.
  async function takeHotkey(recorded) {
    if (recorded.refused) {
      showToast(t(recorded.refused), 'error')
      return
    }
    const text = recorded.hotkey
    const before = shortcuts.getCurrentShortcut()
    const holder = otherHolder(text, { owners: hotkeyOwners(store.phrases), showHide: null })
    try {
      await shortcuts.register(text)
      console.log('Global shortcut registered successfully:', text)
      if (holder && text !== before) {
        showToast(holderMessage(t, holder, text, { phrase: 'settings.hotkeyTakenFromPhrase' }), 'info')
      }
    } catch (error) {
      console.error('Failed to register hotkey:', error)
    }
    if (open) hotkeyText.value = shortcuts.getCurrentShortcut() ?? ''
  }
  const hotkeyRecording = useHotkeyRecording({ take: takeHotkey, service: shortcuts })

  async function clearHotkey() {
    try {
      await shortcuts.clear()
      hotkeyText.value = ''
    } catch (error) {
      console.error('Failed to clear hotkey:', error)
    }
  }

  async function togglePhraseShortcuts() {
    const next = !phraseShortcutsOn.value
    try {
      await shortcuts.setPhraseShortcutsEnabled(next)
      phraseShortcutsOn.value = next
      if (next) await store.registerAllPhraseShortcuts()
    } catch (error) {
      console.error('Failed to toggle phrase shortcuts:', error)
      phraseShortcutsOn.value = shortcuts.getPhraseShortcutsEnabled()
    }
  }

  async function openLink(name, failText) {
    try {
      const config = await loadAppConfig()
      const url = config.EXTERNAL_LINKS[name]
      if (!url) throw new Error(`No address is configured for ${name}`)
      await openInBrowser(url)
    } catch (error) {
      console.error(`${failText}:`, error)
      showToast(failText, 'error')
    }
  }

  const openWebsite = () => openLink('website', '打开官网失败')
  const openCustomerService = () => openLink('customerService', '打开反馈链接失败')

  // Installing replaces the running program by the new version, so the
  // install does not come back; should it come back all the same, the dialog
  // shows "completed" for a moment and closes. No restart is asked for.
  async function checkUpdate() {
    if (checkingUpdate.value) return
    checkingUpdate.value = true
    try {
      const update = await checkForUpdate()
      if (!update) {
        showToast(t('settings.updateNotAvailable'), 'info')
        return
      }
      showToast(t('settings.updateAvailable'), 'success')
      console.log(`found update ${update.version} from ${update.date} with notes ${update.body}`)
      callBridge('showUpdateProgress', update.version, update.body ?? '')
      let downloaded = 0
      let total = 0
      await update.downloadAndInstall((event) => {
        if (event?.event === 'Started') {
          total = event.data?.contentLength ?? null
          callBridge('updateDownloadProgress', 0, total)
        } else if (event?.event === 'Progress') {
          downloaded += event.data?.chunkLength ?? 0
          callBridge('updateDownloadProgress', downloaded, total)
        } else if (event?.event === 'Finished') {
          callBridge('setUpdateStatus', 'installing')
        }
      })
      callBridge('setUpdateStatus', 'completed')
      hideTimer = setTimeout(() => {
        hideTimer = null
        callBridge('hideUpdateProgress')
      }, 1000)
    } catch (error) {
      console.error('检测更新失败:', error)
      showToast(t('settings.updateCheckFailed'), 'error')
      callBridge('hideUpdateProgress')
    } finally {
      checkingUpdate.value = false
    }
  }

  onBeforeUnmount(() => {
    open = false
    if (hideTimer !== null) {
      clearTimeout(hideTimer)
      hideTimer = null
      callBridge('hideUpdateProgress')
    }
  })

  return {
    t,
    store,
    themeChoice,
    alwaysOnTop,
    autostartEnabled,
    hotkeyText,
    hotkeyRecording,
    phraseShortcutsOn,
    syncStatus,
    lastSyncTime,
    appVersion,
    checkingUpdate,
    showAiReplyHelp,
    toastState,
    showToast,
    hideToast,
    load,
    onThemeChange,
    onLanguageChange,
    toggleAlwaysOnTop,
    toggleAutostart,
    toggleAttachToBrowser,
    toggleAIReply,
    onTargetLanguageChange,
    toggleSendAfterTranslate,
    clearHotkey,
    togglePhraseShortcuts,
    openWebsite,
    openCustomerService,
    checkUpdate,
  }
}
