// Docking beside the IM window and delivery into it. Two page timers drive it:
// a 2,000 ms poll that takes the IM window in the foreground as the target, and
// a 50 ms tracking that holds the main window at the target's right edge while
// docking is on. A tick does not start while the previous one of its timer is
// still waiting for the native side.
//
// The tracking asks the native side only what it cannot know itself: while the
// program's own window has the focus the target cannot be in front, so its
// timer does not run at all (it stops on the page's focus and starts again on
// its blur); the main window is not placed again while neither the target's
// rectangle nor the main window's own place changed (the window reports its
// moves and resizes itself); and whether a target
// behind other windows still exists is asked now and then, so that a closed
// chat ends the tracking instead of being asked about 20 times a second.
import { getCurrentScope, onScopeDispose, ref } from 'vue'
import { invoke } from '../../../native/core.js'
import { getCurrentWindow } from '../../../native/window.js'
import { readSwitch, writeSwitch } from './storage.js'

export const POLL_PERIOD = 2000
export const TRACKING_PERIOD = 50
// While the target stays behind other windows, whether it still exists is
// asked when it goes behind and then every this many ticks (2 s).
export const EXISTENCE_CHECK_TICKS = 40

// The page has the focus exactly when the program's own window is the active one.
function ownWindowInFront() {
  return typeof document !== 'undefined' && document.hasFocus()
}

function textLength(text) {
  return typeof text === 'string' ? text.length : 0
}

export function createDocking() {
  const attachedApp = ref(null)
  const autoAttachEnabled = ref(true)
  const attachToBrowser = ref(false)

  let autoAttachTimer = null
  // The tracking runs while `tracking` is true; its 50 ms timer runs only
  // while, besides, the program's own window does not have the focus.
  let tracking = false
  let positionTrackingTimer = null
  let pollBusy = false
  let trackingBusy = false
  // The place last given to the main window for the target in front, as
  // "x,y,height". Forgotten whenever the target is not in front (the user may
  // move the main window meanwhile), so the next tick in front places it anew.
  let placed = null
  // The main window has been moved or resized since it was last placed: the
  // window reports that itself (by whom it does not say: a window manager, a
  // monitor change, another program or the last placing), so nothing is asked
  // for it while it stands still.
  let ownPlaceChanged = false
  // The ends of the subscriptions to those reports, taken when the tracking
  // first starts and kept for the life of the store.
  let ownPlaceReports = null
  // Whether the last tick found the target in front.
  let inFront = false
  // Ticks since the target was last known to exist (its rectangle read); null
  // when that is not known since the tracking started or the program's own
  // window was in front.
  let sinceSeen = null

  // Counts the times the place was forgotten: a tick that was waiting for the
  // native side meanwhile does not record what it found.
  let forgotten = 0

  function forgetPlace() {
    placed = null
    ownPlaceChanged = false
    inFront = false
    forgotten += 1
  }

  function followOwnPlace() {
    if (ownPlaceReports) return
    const changed = () => { ownPlaceChanged = true }
    const main = getCurrentWindow()
    ownPlaceReports = Promise.all([main.onMoved(changed), main.onResized(changed)]).catch((error) => {
      console.error('Failed to follow the window place:', error)
      return []
    })
  }

  function stopFollowingOwnPlace() {
    ownPlaceReports?.then((ends) => ends.forEach((end) => end()))
    ownPlaceReports = null
  }

  function runTrackingTimer() {
    if (positionTrackingTimer === null) positionTrackingTimer = setInterval(trackingTick, TRACKING_PERIOD)
  }

  function haltTrackingTimer() {
    if (positionTrackingTimer !== null) {
      clearInterval(positionTrackingTimer)
      positionTrackingTimer = null
    }
    forgetPlace()
    sinceSeen = null
  }

  // The page's own focus and blur (not those of its elements).
  function onOwnFocus(event) {
    if (event.target === event.currentTarget) haltTrackingTimer()
  }

  function onOwnBlur(event) {
    if (event.target === event.currentTarget && tracking) runTrackingTimer()
  }

  function stopPositionTracking() {
    if (tracking) {
      window.removeEventListener('focus', onOwnFocus)
      window.removeEventListener('blur', onOwnBlur)
      tracking = false
    }
    haltTrackingTimer()
  }

  function startPositionTracking() {
    if (!attachedApp.value) return
    stopPositionTracking()
    tracking = true
    followOwnPlace()
    window.addEventListener('focus', onOwnFocus)
    window.addEventListener('blur', onOwnBlur)
    if (!ownWindowInFront()) runTrackingTimer()
  }

  async function trackingTick() {
    if (trackingBusy) return
    if (!attachedApp.value) {
      stopPositionTracking()
      return
    }
    if (ownWindowInFront()) {
      forgetPlace()
      sinceSeen = null
      return
    }
    trackingBusy = true
    try {
      // Each call reads the target as it stands when it is made; a target
      // cleared meanwhile ends the tracking.
      const target = () => {
        if (!attachedApp.value) throw new Error('No target window')
        return attachedApp.value.hwnd
      }
      // While the target stays in front its rectangle is asked together with
      // whether it still is: one exchange with the native side instead of two
      // in a row. A window that is gone has no rectangle, and that failure
      // ends the tracking like any other.
      const started = forgotten
      const hwnd = target()
      const asked = [invoke('is_window_active', { hwnd })]
      if (inFront) asked.push(invoke('get_window_rect', { hwnd }))
      const [active, early] = await Promise.all(asked)
      if (!active) {
        // Behind other windows: the main window stays where it is, and whether
        // the target still exists is asked now and then. A rectangle read
        // here is not applied.
        forgetPlace()
        if (early !== undefined) sinceSeen = 0
        else if (sinceSeen === null || ++sinceSeen >= EXISTENCE_CHECK_TICKS) {
          await invoke('get_window_rect', { hwnd: target() })
          sinceSeen = 0
        }
        return
      }
      inFront = true
      sinceSeen = 0
      const rect = early ?? (await invoke('get_window_rect', { hwnd: target() }))
      if (rect) {
        const place = { x: rect.right, y: rect.top, width: 0, height: rect.bottom - rect.top }
        const key = `${place.x},${place.y},${place.height}`
        // Placed already for this rectangle: again only when the main window
        // has been moved or resized since. A report that comes while this
        // placing is under way (its own, say) places it once more, where it
        // then stays.
        if (key === placed && !ownPlaceChanged) return
        ownPlaceChanged = false
        await invoke('set_current_window_position', place)
        if (started !== forgotten) return
        placed = key
      }
    } catch (error) {
      console.error('Position tracking error:', error)
      stopPositionTracking()
    } finally {
      trackingBusy = false
    }
  }

  async function pollTick() {
    if (pollBusy) return
    pollBusy = true
    try {
      console.log('autoAttachInterval')
      let active
      try {
        active = await invoke('get_active_im_window')
      } catch {
        return // no IM window in the foreground: the normal answer
      }
      console.log('activeApp', active)
      if (!active?.hwnd) return
      if (!attachedApp.value || attachedApp.value.hwnd !== active.hwnd) {
        attachedApp.value = active
        console.log('Auto attached to:', active.title)
        if (autoAttachEnabled.value) {
          try {
            await invoke('attach_to_window', { hwnd: active.hwnd })
            startPositionTracking()
          } catch (error) {
            console.error('Failed to attach to app:', error)
          }
        }
      } else if (autoAttachEnabled.value && !tracking) {
        startPositionTracking()
      } else if (!autoAttachEnabled.value && tracking) {
        stopPositionTracking()
      } else if (tracking && !ownWindowInFront()) {
        // An IM window is in front, so the own window has lost the focus even
        // if its blur was missed.
        runTrackingTimer()
      }
    } finally {
      pollBusy = false
    }
  }

  // Starts the poll, replacing a running one; the first tick comes one period later.
  function startAutoAttach() {
    console.log('startAutoAttach')
    if (autoAttachTimer !== null) clearInterval(autoAttachTimer)
    autoAttachTimer = setInterval(pollTick, POLL_PERIOD)
  }

  function toggleAutoAttach() {
    autoAttachEnabled.value = !autoAttachEnabled.value
    writeSwitch('autoAttachEnabled', autoAttachEnabled.value)
    if (autoAttachTimer === null) startAutoAttach()
    if (autoAttachEnabled.value) {
      console.log('Auto attach enabled - position tracking will start')
      if (attachedApp.value && !tracking) startPositionTracking()
    } else {
      console.log('Auto attach disabled - position tracking will stop')
      stopPositionTracking()
    }
  }

  async function toggleAttachToBrowser() {
    const next = !attachToBrowser.value
    try {
      await invoke('set_attach_to_browser', { include_browsers: next })
    } catch (error) {
      console.error('Failed to toggle attach to browser:', error)
      throw error
    }
    attachToBrowser.value = next
    if (attachedApp.value) attachedApp.value = null
    writeSwitch('attachToBrowser', next)
    return next
  }

  // Delivery resolves with 'delivered', 'no-target' (no window is docked, so
  // nothing was sent) or 'failed'; it never rejects. The native answer of the
  // last failed delivery says why it failed: read it with lastDeliveryFailure()
  // right after the 'failed' (deliveries are answered one after the other).
  let lastFailure = ''
  async function deliver(command, failText, text) {
    const target = attachedApp.value
    if (!target) return 'no-target'
    try {
      await invoke(command, { hwnd: target.hwnd, text })
      return 'delivered'
    } catch (error) {
      console.error(failText, error)
      lastFailure = String(error)
      return 'failed'
    }
  }

  function lastDeliveryFailure() {
    return lastFailure
  }

  function sendTextToApp(text) {
    return deliver('send_text_to_window', 'Failed to send text:', text)
  }

  function pasteTextToApp(text) {
    return deliver('paste_text_to_window', 'Failed to paste text:', text)
  }

  async function copyToClipboard(text) {
    try {
      await invoke('copy_to_clipboard', { text })
    } catch (error) {
      console.error('Failed to copy to clipboard:', error)
      throw error
    }
    console.log('Text copied to clipboard:', textLength(text))
  }

  // Start-up: the stored docking switch, and the browser setting handed to the
  // native side (which starts every run with false), or read from it and kept.
  function restoreAutoAttach() {
    const stored = readSwitch('autoAttachEnabled')
    if (stored !== null) autoAttachEnabled.value = stored
  }

  async function restoreAttachToBrowser() {
    const stored = readSwitch('attachToBrowser')
    try {
      if (stored !== null) {
        attachToBrowser.value = stored
        await invoke('set_attach_to_browser', { include_browsers: stored })
      } else {
        const current = (await invoke('get_attach_to_browser')) === true
        attachToBrowser.value = current
        writeSwitch('attachToBrowser', current)
      }
    } catch (error) {
      console.error('Failed to initialize attach to browser status:', error)
    }
  }

  // The store's end: its timers and the focus listeners go with it.
  if (getCurrentScope()) {
    onScopeDispose(() => {
      stopPositionTracking()
      stopFollowingOwnPlace()
      if (autoAttachTimer !== null) clearInterval(autoAttachTimer)
      autoAttachTimer = null
    })
  }

  return {
    state: { attachedApp, autoAttachEnabled, attachToBrowser },
    actions: { sendTextToApp, pasteTextToApp, lastDeliveryFailure, copyToClipboard, startAutoAttach, toggleAutoAttach, toggleAttachToBrowser },
    internal: { restoreAutoAttach, restoreAttachToBrowser },
  }
}
