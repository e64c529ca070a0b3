// The first cards before the whole library: at start, once the groups are
// known and before the whole phrase list has come, the store is asked for the
// phrases of the first groups the list shows, in their order, until they fill
// a first screen. The list shows those groups alone meanwhile; the others
// follow with the whole library.
import { watch } from 'vue'
import { groupsInOrder } from './phraseList.js'
import { FIRST_FRAME_CARDS } from './useCardWindow.js'

// Groups asked for at most, one after the other.
export const LEAD_GROUPS = 4

export function useLeadPhrases(store, visibleGroups) {
  let asked = false
  const stop = watch(
    visibleGroups,
    (groups) => {
      if (asked || store.phrasesLoaded || !groups.length) return
      asked = true
      store.loadLeadPhrases(groupsInOrder(groups).slice(0, LEAD_GROUPS).map((g) => g.id), FIRST_FRAME_CARDS)
    },
    // After the stored category choice has been restored with the categories.
    { immediate: true, flush: 'post' },
  )
  watch(
    () => store.phrasesLoaded,
    (loaded) => {
      if (loaded) stop()
    },
    { immediate: true },
  )
}
