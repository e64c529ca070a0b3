// After an import that created phrases, the list shows them: when the chosen
// category holds none of them, it turns to the first category that does, as if
// the agent had chosen it. Each import is acted on once, by the list that is
// shown when it ends or the next one shown after it. The same goes for the
// phrases an import had stored before the program was cut off, at the next
// start. While an import runs, an empty list says that its phrases are on the
// way rather than invite the agent to type them.
import { computed, onMounted, onUnmounted, watch } from 'vue'
import { useI18n } from 'vue-i18n'
import { useImportStore } from '../settings/importStore.js'
import { landingCategory } from './phraseList.js'

export function useImportLanding(store, selectedCategoryId, selectCategory) {
  const imports = useImportStore()
  const { t } = useI18n()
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
  const emptyListText = computed(() => t(imports.isImporting ? 'phrases.noPhrasesWhileImporting' : 'phrases.noPhrases'))
  return { emptyListText }
}
