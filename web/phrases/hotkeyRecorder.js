// Recording a hotkey from one key press: the phrase editor's hotkey field and
// the settings view's show/hide field follow one rule (shell/hotkeys.js). The
// recorded text is the combination's canonical text; a key press that is
// refused gives the message key of why, for the field to show.
//
// While a recorder has the focus the hotkey service holds every hotkey back,
// so a combination pressed in the field is recorded instead of sending a
// phrase or hiding the window.
import { onUnmounted } from 'vue'
import { recordKeyEvent } from '../shell/hotkeys.js'
import { globalShortcutService } from '../shell/services/globalShortcut.js'

export { recordKeyEvent }

// Focus and blur handlers of a recorder field. The window losing the focus
// (the user back in the chat) and an unmount while the field has the focus
// count as its blur, so the hotkeys never stay held back.
export function useHotkeyRecording(service = globalShortcutService) {
  let focused = false
  function onFocus() {
    if (focused) return
    focused = true
    window.addEventListener('blur', onBlur)
    Promise.resolve(service.beginRecording()).catch((e) => console.error('Failed to pause hotkeys:', e))
  }
  function onBlur() {
    if (!focused) return
    focused = false
    window.removeEventListener('blur', onBlur)
    Promise.resolve(service.endRecording()).catch((e) => console.error('Failed to resume hotkeys:', e))
  }
  onUnmounted(onBlur)
  return { onFocus, onBlur }
}
