// The search box of the phrase list: every change of its text asks the store
// for matches; an answer to a text that is no longer current is dropped; the
// results are fetched again after each reload of the library, so a result
// never stands for a phrase that was deleted, moved or changed meanwhile.
import { computed, ref, shallowRef, watch } from 'vue'

export function usePhraseSearch(store) {
  const searchQuery = ref('')
  // Replaced whole on every answer, so held without deep reactivity.
  const searchResults = shallowRef([])
  // Any text, blanks included, puts the view in search mode.
  const searching = computed(() => searchQuery.value !== '')
  let latest = 0

  async function runSearch() {
    const query = searchQuery.value.trim()
    const ticket = ++latest
    if (!query) {
      searchResults.value = []
      return
    }
    let results
    try {
      results = await store.searchPhrases(query)
    } catch (error) {
      console.error('Search failed:', error)
      results = []
    }
    if (ticket === latest) searchResults.value = Array.isArray(results) ? results : []
  }

  watch(searchQuery, runSearch)
  // The store replaces its lists as a whole on every reload.
  watch(
    [() => store.phrases, () => store.groups],
    () => {
      if (searchQuery.value.trim()) runSearch()
    },
  )

  function clearSearch() {
    searchQuery.value = ''
  }

  return { searchQuery, searchResults, searching, clearSearch }
}
