// After an import that created phrases, the list shows them: when the chosen
// category holds none of them, it turns to the first category that does, as if
// the agent had chosen it. Each import is acted on once, by the list that is
// shown when it ends or the next one shown after it.
import { onMounted, onUnmounted, watch } from 'vue'
import { useImportStore } from '../settings/importStore.js'
import { landingCategory } from './phraseList.js'

export function useImportLanding(store, selectedCategoryId, selectCategory) {
  const imports = useImportStore()
  let stop = null
  onMounted(() => {
    stop = watch(() => imports.placed, (placed) => {
      if (!placed) return
      imports.takePlaced()
      const target = landingCategory(placed.groupIds, store.groups, store.categories, selectedCategoryId.value)
      if (target !== undefined) selectCategory(target)
    }, { immediate: true })
  })
  onUnmounted(() => stop?.())
}
