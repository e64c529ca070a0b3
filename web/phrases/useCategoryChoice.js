// The chosen category of the phrase list: kept in the web view's storage,
// restored once the categories are loaded, and back to the default chip when
// the chosen one is no longer among them.
import { computed, onMounted, onUnmounted, ref, watch } from 'vue'

const SELECTED_CATEGORY_KEY = 'selected_category'

export function useCategoryChoice({ store, t }) {
  const selectedCategoryId = ref(null)
  let categoryChosenByUser = false

  function selectCategory(categoryId) {
    categoryChosenByUser = true
    selectedCategoryId.value = categoryId
    localStorage.setItem(SELECTED_CATEGORY_KEY, categoryId === null ? 'null' : categoryId)
  }

  // The stored choice, when its category is among the loaded ones.
  function restoreCategory() {
    const stored = localStorage.getItem(SELECTED_CATEGORY_KEY)
    if (stored === null || stored === 'null') return true
    if (!store.categories.length) return false
    if (store.categories.some((c) => c.id === stored)) selectedCategoryId.value = stored
    return true
  }

  // Whenever the categories are loaded again (sign-in, sign-out, a sync, a
  // cleared or imported library, a deletion) and the chosen one is not among
  // them, the default chip is chosen, as at start: otherwise the list would show
  // the groups of a category that is not there. The stored choice stays.
  watch(
    () => store.categories,
    (categories) => {
      const chosen = selectedCategoryId.value
      if (chosen !== null && !categories.some((c) => c.id === chosen)) selectedCategoryId.value = null
    },
  )

  const currentCategoryName = computed(() => {
    if (selectedCategoryId.value === null) return t('categories.default')
    return store.categories.find((c) => c.id === selectedCategoryId.value)?.name ?? ''
  })

  let stopCategoryRestore = null

  onMounted(() => {
    // At start the store loads the categories after this view is mounted: the
    // stored choice waits for them, unless the user chooses first.
    if (!restoreCategory()) {
      stopCategoryRestore = watch(
        () => store.categories,
        () => {
          if (categoryChosenByUser || restoreCategory()) {
            stopCategoryRestore?.()
            stopCategoryRestore = null
          }
        },
      )
    }
  })

  onUnmounted(() => {
    stopCategoryRestore?.()
  })

  return { selectedCategoryId, currentCategoryName, selectCategory }
}
