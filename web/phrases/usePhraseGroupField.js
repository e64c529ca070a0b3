// The phrase editor's group combobox: a text field that filters the store's
// groups by name, a list of matching groups labelled with their category, and
// the resolution of a typed name or label to a group.
import { ref } from 'vue'

const BLUR_CLOSE_MS = 150

// The way a group is named in the group pickers: "Category - Group", with the
// default category's text for a group without a (known) category.
export function groupLabel(group, categories, t) {
  const category = group.category_id ? categories.find((c) => c.id === group.category_id) : null
  return `${category ? category.name : t('categories.default')} - ${group.name}`
}

const lower = (text) => String(text ?? '').toLowerCase()

// store: the application store (its `groups` and `categories`); form: the
// editor's form, whose `group_id` the field chooses.
export function usePhraseGroupField({ store, form, t }) {
  const groupQuery = ref('')
  const showDropdown = ref(false)
  const highlightedIndex = ref(-1)
  const filteredGroups = ref([])
  const groupError = ref('')

  const labelOf = (group) => groupLabel(group, store.categories, t)

  function filterGroups() {
    const query = groupQuery.value
    filteredGroups.value = query.trim() === ''
      ? [...store.groups]
      : store.groups.filter((g) => lower(g.name).includes(lower(query)))
    highlightedIndex.value = -1
  }

  function onGroupInput() {
    filterGroups()
    showDropdown.value = true
    form.group_id = null
    groupError.value = ''
  }

  function onGroupFocus() {
    showDropdown.value = true
  }

  function selectGroup(group) {
    groupQuery.value = labelOf(group)
    form.group_id = group.id
    showDropdown.value = false
    highlightedIndex.value = -1
  }

  // A blank field means that no group is chosen: the phrase cannot be saved
  // that way (the field also refuses blanks on its own).
  function validateGroup() {
    groupError.value = ''
    if (form.group_id) return true
    const query = lower(groupQuery.value.trim())
    if (query === '') {
      groupError.value = t('phrases.selectGroup')
      return false
    }
    const found = store.groups.find((g) => lower(labelOf(g)) === query || lower(g.name) === query)
    if (found) {
      form.group_id = found.id
      return true
    }
    groupError.value = t('phrases.groupNotExistsError')
    return false
  }

  function onGroupBlur() {
    setTimeout(() => {
      showDropdown.value = false
      // A field left empty is not an error yet; saving says so, and that
      // notice stays when the field loses focus to the Save button.
      if (groupQuery.value.trim() === '' && !form.group_id) {
        if (groupError.value !== t('phrases.groupRequired')) groupError.value = ''
      }
      else validateGroup()
    }, BLUR_CLOSE_MS)
  }

  function onGroupKeydown(event) {
    if (!showDropdown.value || filteredGroups.value.length === 0) return
    const last = filteredGroups.value.length - 1
    switch (event.key) {
      case 'ArrowDown':
        event.preventDefault()
        highlightedIndex.value = Math.min(highlightedIndex.value + 1, last)
        break
      case 'ArrowUp':
        event.preventDefault()
        highlightedIndex.value = Math.max(highlightedIndex.value - 1, -1)
        break
      case 'Enter':
        event.preventDefault()
        if (highlightedIndex.value >= 0) selectGroup(filteredGroups.value[highlightedIndex.value])
        break
      case 'Escape':
        event.preventDefault()
        showDropdown.value = false
        highlightedIndex.value = -1
        break
    }
  }

  // Shows the group that the phrase being edited belongs to.
  function showGroupOf(groupId) {
    const group = groupId ? store.groups.find((g) => g.id === groupId) : null
    if (group) groupQuery.value = labelOf(group)
  }

  // A group just created from the editor becomes the chosen group.
  function chooseCreatedGroup(group) {
    groupQuery.value = labelOf(group)
    form.group_id = group.id
    filterGroups()
  }

  return {
    groupQuery,
    showDropdown,
    highlightedIndex,
    filteredGroups,
    groupError,
    groupLabel: labelOf,
    filterGroups,
    onGroupInput,
    onGroupFocus,
    onGroupBlur,
    onGroupKeydown,
    selectGroup,
    validateGroup,
    showGroupOf,
    chooseCreatedGroup,
  }
}
