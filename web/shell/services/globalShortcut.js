// System-wide hotkeys: the show/hide hotkey of the main window and one
// optional hotkey per phrase, which sends that phrase into the docked IM
// window. Combinations are handled as shortcut texts, names joined by "+",
// modifiers first ("Ctrl", "Shift", "Alt", "Meta"). Failures go to the console
// only.
import { isRegistered, register, unregister } from '../../native/global_shortcut.js'
import { getCurrentWindow } from '../../native/window.js'
import { errorTexts } from '../i18n/errors.js'

const MODIFIERS = ['Ctrl', 'Shift', 'Alt', 'Meta']

// The other spellings that the hotkey facility reads as modifiers, letter
// case aside.
const MODIFIER_ALIASES = new Map([
  ['ctrl', 'Ctrl'], ['control', 'Ctrl'], ['cmdorctrl', 'Ctrl'], ['cmdorcontrol', 'Ctrl'],
  ['commandorctrl', 'Ctrl'], ['commandorcontrol', 'Ctrl'],
  ['shift', 'Shift'],
  ['alt', 'Alt'], ['option', 'Alt'],
  ['meta', 'Meta'], ['super', 'Meta'], ['cmd', 'Meta'], ['command', 'Meta'],
])

const FUNCTION_KEY = /^F([1-9]|1[0-9]|2[0-4])$/i

const GUARD_MS = 200

// The recorders' rule: at least two names, one of them exactly a modifier.
export function isValidShortcut(text) {
  if (typeof text !== 'string') return false
  const parts = text.split('+')
  if (parts.length < 2) return false
  return parts.some((part) => MODIFIERS.includes(part))
}

// Whether a text may become a system-wide hotkey: exactly one key that is not
// a modifier, and either Ctrl, Alt or Meta with it, or a function key F1 to F24
// (alone or with any modifiers). A lone letter or Shift with a letter would
// take that key from every application.
export function canRegisterShortcut(text) {
  if (typeof text !== 'string' || text === '') return false
  const modifiers = new Set()
  const keys = []
  for (const part of text.split('+')) {
    const modifier = MODIFIER_ALIASES.get(part.toLowerCase())
    if (modifier) modifiers.add(modifier)
    else keys.push(part)
  }
  if (keys.length !== 1 || keys[0] === '') return false
  return FUNCTION_KEY.test(keys[0]) || modifiers.has('Ctrl') || modifiers.has('Alt') || modifiers.has('Meta')
}

function sameCombinationText(a, b) {
  return a.toLowerCase() === b.toLowerCase()
}

function isPress(event) {
  return event?.state !== 'Released'
}

export class GlobalShortcutService {
  constructor() {
    this.currentShortcut = null
    this.isInitialized = false
    this.isToggling = false
    this.phraseShortcuts = new Map()
    this.phraseShortcutsEnabled = true
    this.phraseShortcutDebounceMap = new Map()
    this.phraseShortcutDebounceDelay = 200
    this.registrationRun = Promise.resolve()
  }

  async init() {
    if (this.isInitialized) {
      console.log('Global shortcut service already initialized')
      return
    }
    console.log('Initializing global shortcut service...')
    // The switch first: the store's start-up may register phrase hotkeys while
    // the saved show/hide hotkey is still being registered, and a switch that
    // is off must not leave their combinations taken from other applications.
    const enabled = localStorage.getItem('phraseShortcutsEnabled')
    if (enabled !== null) this.phraseShortcutsEnabled = enabled === 'true'
    if (!this.phraseShortcutsEnabled) {
      await this.#afterRuns(() => this.unregisterAllPhraseShortcuts())
    }
    const saved = localStorage.getItem('globalHotkey')
    if (saved) {
      try {
        await this.register(saved)
        console.log('Restored saved shortcut: ' + saved)
      } catch (e) {
        console.error('Failed to register saved shortcut on init:', e)
      }
    }
    this.isInitialized = true
    console.log('Global shortcut service initialized successfully')
  }

  // Makes the text the show/hide hotkey. The new combination is registered
  // before the old one is released, so a refused change keeps the old hotkey.
  async register(shortcut) {
    if (shortcut === this.currentShortcut) {
      console.log('Shortcut ' + shortcut + ' is already registered')
      return true
    }
    try {
      if (!canRegisterShortcut(shortcut)) throw new Error(errorTexts.globalShortcutInvalidShortcut())
      const old = this.currentShortcut
      let oldReleased = false
      if (await isRegistered(shortcut)) {
        // Held by this program: a phrase hotkey gives it up; otherwise it is
        // the show/hide hotkey itself under another spelling.
        const phrases = [...this.phraseShortcuts.keys()].filter((key) => sameCombinationText(key, shortcut))
        if (phrases.length === 0) oldReleased = old !== null
        await unregister(shortcut)
        for (const key of phrases) {
          this.phraseShortcuts.delete(key)
          this.phraseShortcutDebounceMap.delete(key)
        }
        if (oldReleased) this.currentShortcut = null
      }
      await register(shortcut, (event) => {
        if (!isPress(event) || this.currentShortcut !== shortcut) return
        this.toggleWindowVisibility()
      })
      this.currentShortcut = shortcut
      localStorage.setItem('globalHotkey', shortcut)
      console.log('Global shortcut ' + shortcut + ' registered successfully')
      if (old !== null && !oldReleased) await this.#release(old)
      return true
    } catch (e) {
      console.error('Failed to register global shortcut ' + shortcut + ':', e)
      throw e
    }
  }

  // Releases a former show/hide hotkey after its successor was registered; a
  // failure leaves it registered but inert (its handler checks the text).
  async #release(old) {
    try {
      if (await isRegistered(old)) await unregister(old)
      console.log('Global shortcut ' + old + ' unregistered successfully')
    } catch (e) {
      console.error('Failed to unregister global shortcut ' + old + ':', e)
    }
  }

  async unregister() {
    const shortcut = this.currentShortcut
    if (shortcut === null) return undefined
    try {
      if (await isRegistered(shortcut)) await unregister(shortcut)
      this.currentShortcut = null
      console.log('Global shortcut ' + shortcut + ' unregistered successfully')
      return true
    } catch (e) {
      console.error('Failed to unregister global shortcut ' + shortcut + ':', e)
      throw e
    }
  }

  async clear() {
    await this.unregister()
    localStorage.removeItem('globalHotkey')
    console.log('Global shortcut cleared successfully')
  }

  async toggleWindowVisibility() {
    if (this.isToggling) {
      console.log('Toggle operation already in progress, skipping...')
      return
    }
    this.isToggling = true
    try {
      console.log('Toggling window visibility')
      const win = getCurrentWindow()
      const visible = await win.isVisible()
      const minimized = await win.isMinimized()
      if (visible && !minimized) {
        await win.hide()
      } else {
        if (minimized) await win.unminimize()
        await win.show()
        await win.setFocus()
      }
    } catch (e) {
      console.error('Failed to toggle window visibility:', e)
    } finally {
      setTimeout(() => { this.isToggling = false }, GUARD_MS)
    }
  }

  getCurrentShortcut() {
    return this.currentShortcut
  }

  isValidShortcut(text) {
    return isValidShortcut(text)
  }

  canRegisterShortcut(text) {
    return canRegisterShortcut(text)
  }

  async registerPhraseShortcut(shortcut, phraseText, phraseId) {
    if (!this.phraseShortcutsEnabled) {
      console.log('Phrase shortcuts disabled, skipping registration of ' + shortcut)
      return false
    }
    if (this.phraseShortcuts.has(shortcut)) {
      console.warn('Phrase shortcut ' + shortcut + ' is already registered')
      return false
    }
    if (shortcut === this.currentShortcut) {
      console.warn('Phrase shortcut ' + shortcut + ' conflicts with main shortcut')
      return false
    }
    if (!canRegisterShortcut(shortcut)) {
      console.warn('Phrase shortcut ' + shortcut + ' is not a combination that can be registered, phrase ' + phraseId)
      return false
    }
    try {
      await register(shortcut, (event) => {
        if (!isPress(event) || !this.phraseShortcutsEnabled) return
        this.sendPhraseTextWithDebounce(shortcut, phraseText, phraseId)
      })
      this.phraseShortcuts.set(shortcut, { phraseText, phraseId })
      console.log('Phrase shortcut ' + shortcut + ' registered successfully for phrase ' + phraseId)
      return true
    } catch (e) {
      console.error('Failed to register phrase shortcut ' + shortcut + ':', e)
      return false
    }
  }

  async unregisterPhraseShortcut(shortcut) {
    if (!this.phraseShortcuts.has(shortcut)) return false
    try {
      if (await isRegistered(shortcut)) await unregister(shortcut)
      this.phraseShortcuts.delete(shortcut)
      this.phraseShortcutDebounceMap.delete(shortcut)
      console.log('Phrase shortcut ' + shortcut + ' unregistered successfully')
      return true
    } catch (e) {
      console.error('Failed to unregister phrase shortcut ' + shortcut + ':', e)
      return false
    }
  }

  async unregisterAllPhraseShortcuts() {
    for (const shortcut of [...this.phraseShortcuts.keys()]) {
      await this.unregisterPhraseShortcut(shortcut)
    }
  }

  // Rebuilds the phrase hotkeys from the phrase list that getPhrases() gives
  // (the store's registerAllPhraseShortcuts). Runs never overlap: a run that
  // starts while another is going waits for it and reads the list afterwards.
  registerAllPhraseShortcuts(getPhrases) {
    return this.#afterRuns(() => this.#registerAll(getPhrases))
  }

  // Runs work after the registration runs started before it.
  #afterRuns(work) {
    const run = this.registrationRun.then(work)
    this.registrationRun = run.catch(() => {})
    return run
  }

  async #registerAll(getPhrases) {
    try {
      if (!this.phraseShortcutsEnabled) {
        console.log('Phrase shortcuts disabled, skipping registration')
        return
      }
      console.log('Registering all phrase shortcuts...')
      await this.unregisterAllPhraseShortcuts()
      for (const phrase of [...(getPhrases() ?? [])]) {
        const hotkey = typeof phrase?.hotkey === 'string' ? phrase.hotkey.trim() : ''
        if (hotkey === '') continue
        await this.registerPhraseShortcut(hotkey, phrase.text, phrase.id)
      }
    } catch (e) {
      console.error('Failed to register phrase shortcuts:', e)
    }
  }

  async setPhraseShortcutsEnabled(enabled) {
    this.phraseShortcutsEnabled = enabled
    localStorage.setItem('phraseShortcutsEnabled', enabled ? 'true' : 'false')
    console.log('Phrase shortcuts ' + (enabled ? 'enabled' : 'disabled'))
    if (!enabled) await this.unregisterAllPhraseShortcuts()
  }

  getPhraseShortcutsEnabled() {
    return this.phraseShortcutsEnabled
  }

  async sendPhraseTextWithDebounce(shortcut, phraseText, phraseId) {
    if (this.phraseShortcutDebounceMap.has(shortcut)) {
      console.log('Phrase shortcut ' + shortcut + ' is debouncing, skipping...')
      return
    }
    this.phraseShortcutDebounceMap.set(shortcut, true)
    try {
      console.log('Executing phrase shortcut ' + shortcut + ' for phrase ' + phraseId)
      await this.sendPhraseText(phraseText)
    } finally {
      setTimeout(() => this.phraseShortcutDebounceMap.delete(shortcut), this.phraseShortcutDebounceDelay)
    }
  }

  // Hands the text to the root window's bridge, which sends it and tells the
  // user whether it was delivered. Resolves with the bridge's answer
  // ('delivered', 'no-target' or 'failed') where it gives one; never rejects.
  async sendPhraseText(text) {
    if (typeof window.sendPhraseText !== 'function') {
      console.warn('sendPhraseText callback not available')
      return 'failed'
    }
    try {
      const outcome = await window.sendPhraseText(text)
      if (outcome !== undefined && outcome !== 'delivered') {
        console.warn('Phrase text not delivered:', outcome)
      }
      return outcome
    } catch (e) {
      console.error('Failed to send phrase text:', e)
      return 'failed'
    }
  }
}

export const globalShortcutService = new GlobalShortcutService()
