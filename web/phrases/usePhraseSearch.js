// The search box of the phrase list: every change of its text asks the store
// for matches; an answer to a text that is no longer current is dropped; the
// results are fetched again after each reload of the library, so a result
// never stands for a phrase that was deleted, moved or changed meanwhile. An
// answer that holds the very results on screen (typing on in a word often
// gives the same ones) leaves them as they are, so nothing is drawn anew.
import { computed, ref, shallowRef, watch } from 'vue'

function samePhrase(a, b) {
  if (a === b) return true
  if (!a || !b || typeof a !== 'object' || typeof b !== 'object') return false
  const keys = Object.keys(a)
  return keys.length === Object.keys(b).length && keys.every((key) => Object.is(a[key], b[key]))
}

// Whether two answers list the same phrases, field by field, in the same order.
export function sameResults(shown, next) {
  return shown.length === next.length && shown.every((phrase, i) => samePhrase(phrase, next[i]))
}

export function usePhraseSearch(store) {
  const searchQuery = ref('')
  // Replaced whole on every answer, so held without deep reactivity.
  const searchResults = shallowRef([])
  // Any text, blanks included, puts the view in search mode.
  const searching = computed(() => searchQuery.value !== '')
  // Whether an answer has come since the search began (the box was empty).
  const answered = ref(false)
  let latest = 0

  async function runSearch() {
    const query = searchQuery.value.trim()
    const ticket = ++latest
    if (!query) {
      // Blanks alone ask nothing: their answer is no results, at once.
      answered.value = searchQuery.value !== ''
      if (searchResults.value.length) searchResults.value = []
      return
    }
    let results
    try {
      results = await store.searchPhrases(query)
    } catch (error) {
      console.error('Search failed:', error)
      results = []
    }
    if (ticket !== latest) return
    const next = Array.isArray(results) ? results : []
    if (!sameResults(searchResults.value, next)) searchResults.value = next
    answered.value = true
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

  return { searchQuery, searchResults, searching, answered, clearSearch }
}
