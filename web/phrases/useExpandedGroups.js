// Which groups of the phrase list are open: every group starts open, each
// header opens and closes its own, and the toolbar's pill all of them.
import { computed, onMounted, reactive, watch } from 'vue'
import { DEFAULT_GROUP_ID } from './phraseList.js'

export function useExpandedGroups(store) {
  const expandedGroups = reactive({})

  function ensureGroupEntries() {
    for (const id of [DEFAULT_GROUP_ID, ...store.groups.map((g) => g.id)]) {
      if (!(id in expandedGroups)) expandedGroups[id] = true
    }
  }

  function toggleGroup(groupId) {
    expandedGroups[groupId] = !expandedGroups[groupId]
  }

  const anyGroupExpanded = computed(
    () => !!expandedGroups[DEFAULT_GROUP_ID] || store.groups.some((g) => !!expandedGroups[g.id]),
  )

  function toggleAllGroups() {
    const open = !anyGroupExpanded.value
    for (const id of [DEFAULT_GROUP_ID, ...store.groups.map((g) => g.id)]) expandedGroups[id] = open
  }

  watch(
    () => store.groups,
    (groups) => {
      if (groups && groups.length) ensureGroupEntries()
    },
    { immediate: true },
  )

  onMounted(ensureGroupEntries)

  return { expandedGroups, toggleGroup, anyGroupExpanded, toggleAllGroups }
}
