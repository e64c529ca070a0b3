// System-wide hotkeys: the show/hide hotkey of the main window and one
// optional hotkey per phrase, which sends that phrase into the docked IM
// window. Combinations are handled as shortcut texts, names joined by "+",
// modifiers first ("Ctrl", "Shift", "Alt", "Meta"). Failures go to the console
// only.
import { shallowRef } from 'vue'
import { isRegistered, register, unregister } from '../../native/global_shortcut.js'
import { getCurrentWindow } from '../../native/window.js'
import { errorTexts } from '../i18n/errors.js'
import { canRegisterShortcut, canonicalShortcut, shortcutRefusal } from '../hotkeys.js'
import { hotkeyOwners } from '../hotkeyOwners.js'

const MODIFIERS = ['Ctrl', 'Shift', 'Alt', 'Meta']

const GUARD_MS = 200

// The recorders' rule: at least two names, one of them exactly a modifier.
export function isValidShortcut(text) {
  if (typeof text !== 'string') return false
  const parts = text.split('+')
  if (parts.length < 2) return false
  return parts.some((part) => MODIFIERS.includes(part))
}

// Whether a text may become a system-wide hotkey (shell/hotkeys.js).
export { canRegisterShortcut }

function isPress(event) {
  return event?.state !== 'Released'
}

export class GlobalShortcutService {
  // The show/hide hotkey is watched by the views (a phrase card shows a
  // hotkey that the show/hide hotkey holds as one that does not act).
  #currentShortcut = shallowRef(null)

  get currentShortcut() {
    return this.#currentShortcut.value
  }

  set currentShortcut(value) {
    this.#currentShortcut.value = value
  }

  constructor() {
    this.currentShortcut = null
    this.isInitialized = false
    this.isToggling = false
    this.phraseShortcuts = new Map()
    this.phraseShortcutsEnabled = true
    this.phraseShortcutDebounceMap = new Map()
    this.phraseShortcutDebounceDelay = 200
    this.registrationRun = Promise.resolve()
    // Hotkey recorders that have the focus. While one has, no hotkey acts
    // and none is grabbed, so the recorder gets every key; a combination
    // pressed before its grab is gone is handed to the recorder that took
    // the focus last (its `take`), as if typed in its field.
    this.recorders = 0
    this.recorderTakes = []
    // Each recording counts one up; every grab knows the count it was made
    // under. A grab that is pressed takes the keyboard from the window, which
    // the window reports as losing the focus: the recorder ends before the
    // press arrives. Such a press, on a grab made before the recording, goes
    // to that recorder (`lateTake`) until the grabs have been made anew.
    this.recordings = 0
    this.lateTake = null
    this.showHideReleased = false
    this.phraseSource = null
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

  #showHideHandler(shortcut) {
    const madeIn = this.recordings
    return (event) => {
      if (!isPress(event) || this.#handedToRecorder(shortcut, madeIn) || this.currentShortcut !== shortcut) return
      this.toggleWindowVisibility()
    }
  }

  // A press that reached one of the grabs while a recorder has the focus, or
  // a grab made before the recording that has just ended: the grab kept it
  // from the field, so it goes to the recorder instead of acting.
  #handedToRecorder(shortcut, madeIn) {
    let take
    if (this.recorders > 0) take = this.recorderTakes.at(-1)
    else if (this.lateTake && madeIn < this.recordings) take = this.lateTake
    else return false
    if (take) {
      console.log('Hotkey ' + shortcut + ' pressed while a hotkey is recorded, handed to the recorder')
      try {
        take(shortcut)
      } catch (e) {
        console.error('Failed to hand a hotkey to the recorder:', e)
      }
    }
    return true
  }

  // Makes the text the show/hide hotkey, kept in its canonical form. The new
  // combination is registered before the old one is released, so a refused
  // change keeps the old hotkey. Waits for the registration runs under way
  // (the grabs released for a recorder or made anew after it, whose phrase
  // hotkey may be the very combination taken over here), so that the two do
  // not release and grab the same combination at once.
  register(text) {
    return this.#afterRuns(() => this.#register(text))
  }

  async #register(text) {
    const shortcut = canonicalShortcut(text) ?? text
    if (shortcut === this.currentShortcut) {
      console.log('Shortcut ' + shortcut + ' is already registered')
      return true
    }
    try {
      if (!canRegisterShortcut(shortcut)) throw new Error(errorTexts.globalShortcutInvalidShortcut())
      const old = this.currentShortcut
      // A phrase hotkey on the same combination gives it up.
      if (await isRegistered(shortcut)) await unregister(shortcut)
      this.phraseShortcuts.delete(shortcut)
      this.phraseShortcutDebounceMap.delete(shortcut)
      await register(shortcut, this.#showHideHandler(shortcut))
      const oldHeld = old !== null && !this.showHideReleased
      this.currentShortcut = shortcut
      this.showHideReleased = false
      localStorage.setItem('globalHotkey', shortcut)
      console.log('Global shortcut ' + shortcut + ' registered successfully')
      if (oldHeld) await this.#release(old)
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

  // Releases the show/hide hotkey, after the registration runs under way (a
  // recorder's blur grabs it again).
  unregister() {
    return this.#afterRuns(() => this.#unregister())
  }

  async #unregister() {
    const shortcut = this.currentShortcut
    if (shortcut === null) return undefined
    try {
      if (await isRegistered(shortcut)) await unregister(shortcut)
      this.currentShortcut = null
      this.showHideReleased = false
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

  // A hotkey recorder took the focus: from now on no hotkey acts, and the
  // grabs go (after any registration run under way) so that the recorder
  // gets the keys; a combination that reaches a grab before then is given to
  // `take`, the recorder's own handler of a recorded text. Each call is
  // matched by one endRecording() with the same `take`.
  beginRecording(take) {
    this.recorders += 1
    if (typeof take === 'function') this.recorderTakes.push(take)
    if (this.recorders > 1) return this.registrationRun
    this.recordings += 1
    this.lateTake = null
    console.log('Hotkeys paused while a hotkey is recorded')
    return this.#afterRuns(() => this.#releaseForRecording())
  }

  // The recorder lost the focus: the hotkeys are grabbed again.
  endRecording(take) {
    if (this.recorders === 0) return this.registrationRun
    this.recorders -= 1
    const at = this.recorderTakes.lastIndexOf(take)
    if (at >= 0) this.recorderTakes.splice(at, 1)
    if (this.recorders > 0) return this.registrationRun
    this.lateTake = this.recorderTakes.at(-1) ?? (typeof take === 'function' ? take : null)
    this.recorderTakes = []
    console.log('Hotkeys resumed')
    return this.#afterRuns(() => this.#restoreAfterRecording())
  }

  isRecording() {
    return this.recorders > 0
  }

  async #releaseForRecording() {
    if (this.recorders === 0) return
    await this.unregisterAllPhraseShortcuts()
    const shortcut = this.currentShortcut
    if (shortcut === null || this.showHideReleased) return
    try {
      if (await isRegistered(shortcut)) await unregister(shortcut)
      this.showHideReleased = true
    } catch (e) {
      console.error('Failed to unregister global shortcut ' + shortcut + ':', e)
    }
  }

  async #restoreAfterRecording() {
    if (this.recorders > 0) return
    const shortcut = this.currentShortcut
    if (shortcut !== null && this.showHideReleased) {
      try {
        await register(shortcut, this.#showHideHandler(shortcut))
        this.showHideReleased = false
      } catch (e) {
        console.error('Failed to register global shortcut ' + shortcut + ':', e)
      }
    }
    if (this.phraseSource) await this.#registerAll(this.phraseSource)
    if (this.recorders === 0) this.lateTake = null
  }

  // Whether a registration that was asked for may still stand: the switch
  // can go off and a recorder can take the focus while it is under way.
  #phraseHotkeysLive() {
    return this.phraseShortcutsEnabled && this.recorders === 0
  }

  async registerPhraseShortcut(text, phraseText, phraseId) {
    const shortcut = canonicalShortcut(text) ?? text
    if (!this.phraseShortcutsEnabled) {
      console.log('Phrase shortcuts disabled, skipping registration of ' + text)
      return false
    }
    if (this.recorders > 0) {
      console.log('Hotkeys paused while a hotkey is recorded, skipping registration of ' + text)
      return false
    }
    if (this.phraseShortcuts.has(shortcut)) {
      console.warn('Phrase shortcut ' + text + ' is already registered')
      return false
    }
    if (shortcut === this.currentShortcut) {
      console.warn('Phrase shortcut ' + text + ' conflicts with main shortcut')
      return false
    }
    const refusal = shortcutRefusal(shortcut)
    if (refusal === 'reserved') {
      console.warn('Phrase shortcut ' + text + ' is a keystroke the program sends itself, phrase ' + phraseId)
      return false
    }
    if (refusal) {
      console.warn('Phrase shortcut ' + text + ' is not a combination that can be registered, phrase ' + phraseId)
      return false
    }
    const madeIn = this.recordings
    try {
      await register(shortcut, (event) => {
        if (!isPress(event) || this.#handedToRecorder(shortcut, madeIn)) return
        if (!this.#phraseHotkeysLive() || !this.phraseShortcuts.has(shortcut)) return
        this.sendPhraseTextWithDebounce(shortcut, phraseText, phraseId)
      })
    } catch (e) {
      console.error('Failed to register phrase shortcut ' + text + ':', e)
      return false
    }
    if (!this.#phraseHotkeysLive()) {
      // Switched off (or a recorder took the focus) while the grab was made.
      try {
        await unregister(shortcut)
      } catch (e) {
        console.error('Failed to unregister phrase shortcut ' + text + ':', e)
      }
      return false
    }
    this.phraseShortcuts.set(shortcut, { phraseText, phraseId })
    console.log('Phrase shortcut ' + text + ' registered successfully for phrase ' + phraseId)
    return true
  }

  async unregisterPhraseShortcut(text) {
    const shortcut = canonicalShortcut(text) ?? text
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
    this.phraseSource = getPhrases
    return this.#afterRuns(() => this.#registerAll(getPhrases))
  }

  // Registers the phrase hotkeys again only when the registered ones would go
  // to other phrases if they were registered from this list now: a change of
  // order (a move, a pin, a reorder) decides anew which of several phrases
  // with one combination holds it. Waits for the runs under way, so it
  // compares with what they registered.
  registerPhraseShortcutsIfOwnersMoved(getPhrases) {
    this.phraseSource = getPhrases
    return this.#afterRuns(async () => {
      if (this.#ownersDifferFrom(getPhrases() ?? [])) await this.#registerAll(getPhrases)
    })
  }

  #ownersDifferFrom(phrases) {
    if (!this.#phraseHotkeysLive()) return false
    const owners = hotkeyOwners(phrases)
    for (const [shortcut, entry] of this.phraseShortcuts) {
      const owner = owners.get(shortcut)
      if (!owner || owner.id !== entry.phraseId || owner.text !== entry.phraseText) return true
    }
    return false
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
      if (this.recorders > 0) {
        console.log('Hotkeys paused while a hotkey is recorded, skipping registration')
        return
      }
      console.log('Registering all phrase shortcuts...')
      await this.unregisterAllPhraseShortcuts()
      for (const phrase of [...(getPhrases() ?? [])]) {
        // Switched off or paused mid-run: the rest waits for the next run.
        if (!this.#phraseHotkeysLive()) break
        const hotkey = typeof phrase?.hotkey === 'string' ? phrase.hotkey.trim() : ''
        if (hotkey === '') continue
        await this.registerPhraseShortcut(hotkey, phrase.text, phrase.id)
      }
    } catch (e) {
      console.error('Failed to register phrase shortcuts:', e)
    }
  }

  // Switching off waits for a registration run under way (which stops at its
  // next phrase), then releases every phrase hotkey: nothing stays grabbed.
  async setPhraseShortcutsEnabled(enabled) {
    this.phraseShortcutsEnabled = enabled
    localStorage.setItem('phraseShortcutsEnabled', enabled ? 'true' : 'false')
    console.log('Phrase shortcuts ' + (enabled ? 'enabled' : 'disabled'))
    if (!enabled) await this.#afterRuns(() => this.unregisterAllPhraseShortcuts())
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
