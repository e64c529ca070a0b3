// The user's front-end settings: interface language, translation settings and
// the AI reply switch (text selection capture on the native side).
import { ref } from 'vue'
import { invoke } from '../../../native/core.js'
import { readKey, readSwitch, writeKey, writeSwitch } from './storage.js'

export function createSettings() {
  const locale = ref('en')
  const translateSettings = ref({ targetLanguage: 'en', sendAfterTranslate: true })
  const aiReplyEnabled = ref(false)

  // The message tables are switched by the root window and the settings view,
  // not here; the code is kept as given.
  function setLocale(code) {
    locale.value = code
    writeKey('locale', code)
  }

  function restoreLocale() {
    const stored = readKey('locale')
    if (stored) locale.value = stored
  }

  // A stored field wins over the current one; fields it lacks keep their value.
  function loadTranslateSettings() {
    const stored = readKey('translate_settings')
    if (!stored) return
    try {
      const parsed = JSON.parse(stored)
      if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) {
        translateSettings.value = { ...translateSettings.value, ...parsed }
      }
    } catch (error) {
      console.error('Failed to load translate settings:', error)
    }
  }

  function updateTranslateSettings(changes) {
    translateSettings.value = { ...translateSettings.value, ...changes }
    writeKey('translate_settings', JSON.stringify(translateSettings.value))
  }

  // Start-up: a stored "true" turns capture on; a refusal (capture already
  // running after a second start-up) is logged and the switch stays on.
  async function restoreAIReply() {
    const stored = readSwitch('aiReplyEnabled')
    if (stored === null) return
    aiReplyEnabled.value = stored
    if (!stored) return
    try {
      await invoke('selection_start')
    } catch (error) {
      console.error('Failed to initialize AI reply status:', error)
    }
  }

  // Resolves with the new value; the switch changes only once the native side
  // has done it.
  async function toggleAIReply() {
    const next = !aiReplyEnabled.value
    try {
      await invoke(next ? 'selection_start' : 'selection_stop')
    } catch (error) {
      console.error('Failed to toggle AI reply:', error)
      throw error
    }
    aiReplyEnabled.value = next
    writeSwitch('aiReplyEnabled', next)
    return next
  }

  return {
    state: { locale, translateSettings, aiReplyEnabled },
    actions: { setLocale, loadTranslateSettings, updateTranslateSettings, toggleAIReply },
    internal: { restoreLocale, restoreAIReply },
  }
}
