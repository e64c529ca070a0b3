// Recording a hotkey from one key press: the phrase editor's hotkey field and
// the settings view's show/hide field follow one rule (shell/hotkeys.js). The
// recorded text is the combination's canonical text; a key press that is
// refused gives the message key of why, for the field to show.
//
// While a recorder has the focus the hotkey service holds every hotkey back,
// so a combination pressed in the field is recorded instead of sending a
// phrase or hiding the window. The grabs are released one by one after the
// focus; a combination that reaches one of them before it is gone is handed
// to the field all the same, so it is recorded whichever way it comes.
import { onUnmounted } from 'vue'
import { isSuperKey, recordKeyEvent, recordShortcutText } from '../shell/hotkeys.js'
import { globalShortcutService } from '../shell/services/globalShortcut.js'

export { recordKeyEvent }

// The handlers of a recorder field: focus, blur, key-down and key-up. `take`
// receives every recorded combination, { hotkey } or { refused }, from the
// field's keys and from the grabs alike. The window losing the focus (the
// user back in the chat) and an unmount while the field has the focus count
// as its blur, so the hotkeys never stay held back.
export function useHotkeyRecording({ take, service = globalShortcutService }) {
  let focused = false
  // The Super key's own press seen in the field and not yet its release: some
  // web views do not report Super as held on the key that follows it.
  let superHeld = false
  const takeGrabbed = (shortcut) => take(recordShortcutText(shortcut))

  function onFocus() {
    if (focused) return
    focused = true
    superHeld = false
    window.addEventListener('blur', onBlur)
    Promise.resolve(service.beginRecording(takeGrabbed)).catch((e) => console.error('Failed to pause hotkeys:', e))
  }
  function onBlur() {
    superHeld = false
    if (!focused) return
    focused = false
    window.removeEventListener('blur', onBlur)
    Promise.resolve(service.endRecording(takeGrabbed)).catch((e) => console.error('Failed to resume hotkeys:', e))
  }
  // Every key's default action is kept from the field (Tab stays, Enter does
  // not submit, no character is typed).
  function onKeydown(event) {
    event.preventDefault()
    if (isSuperKey(event)) superHeld = true
    const recorded = recordKeyEvent(event, { superHeld })
    if (recorded) take(recorded)
  }
  function onKeyup(event) {
    if (isSuperKey(event)) superHeld = false
  }
  onUnmounted(onBlur)
  return { onFocus, onBlur, onKeydown, onKeyup }
}
