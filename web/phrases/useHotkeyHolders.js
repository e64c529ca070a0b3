// Which cards carry a hotkey that does not act, and what holds its
// combination instead: the first phrase of the store's list that has it, or
// the show/hide hotkey (shell/hotkeyOwners.js). Worked out once per change of
// the list or of the show/hide hotkey, not per card.
import { computed } from 'vue'
import { hotkeyOwners, otherHolder } from '../shell/hotkeyOwners.js'
import { globalShortcutService } from '../shell/services/globalShortcut.js'

export function useHotkeyHolders(store, service = globalShortcutService) {
  const holders = computed(() => {
    const phrases = store.phrases ?? []
    const owners = hotkeyOwners(phrases)
    const showHide = service.getCurrentShortcut()
    const found = new Map()
    for (const phrase of phrases) {
      if (!phrase?.hotkey) continue
      const holder = otherHolder(phrase.hotkey, { owners, showHide, phraseId: phrase.id })
      if (holder) found.set(phrase.id, holder)
    }
    return found
  })
  // What holds the combination of a phrase's hotkey, or null when it acts.
  return (phrase) => holders.value.get(phrase?.id) ?? null
}
