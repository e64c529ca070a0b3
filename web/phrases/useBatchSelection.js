// Batch selection: the phrases of one group are ticked and then deleted
// together. Only the phrases that the group's section shows can be ticked,
// and a deletion removes only ticked phrases that still belong to that group.
import { reactive, ref } from 'vue'

export function useBatchSelection({ store, emit, t, filteredPhrases }) {
  const selectionMode = ref(false)
  const selectionGroupId = ref(null)
  const selectedPhraseIds = reactive(new Set())
  const showBatchDeleteConfirm = ref(false)
  const batchDeleting = ref(false)

  function sectionPhrases(groupId) {
    return filteredPhrases.value.get(groupId) ?? []
  }

  function isSelectable(phraseId) {
    return selectionMode.value && sectionPhrases(selectionGroupId.value).some((p) => p.id === phraseId)
  }

  function enterSelectionMode(groupId) {
    selectionGroupId.value = groupId
    selectionMode.value = true
    selectedPhraseIds.clear()
  }

  function exitSelectionMode() {
    selectionMode.value = false
    selectedPhraseIds.clear()
    selectionGroupId.value = null
  }

  function togglePhraseSelection(phraseId) {
    if (selectedPhraseIds.has(phraseId)) selectedPhraseIds.delete(phraseId)
    else if (isSelectable(phraseId)) selectedPhraseIds.add(phraseId)
  }

  function selectAllInGroup(groupId) {
    if (groupId !== selectionGroupId.value) return
    for (const phrase of sectionPhrases(groupId)) selectedPhraseIds.add(phrase.id)
  }

  function deselectAllInGroup(groupId) {
    for (const phrase of sectionPhrases(groupId)) selectedPhraseIds.delete(phrase.id)
  }

  function isGroupFullySelected(groupId) {
    const list = sectionPhrases(groupId)
    return list.length > 0 && list.every((p) => selectedPhraseIds.has(p.id))
  }

  function isGroupPartlySelected(groupId) {
    return sectionPhrases(groupId).some((p) => selectedPhraseIds.has(p.id)) && !isGroupFullySelected(groupId)
  }

  function onGroupCheckboxChange(groupId) {
    if (isGroupFullySelected(groupId)) deselectAllInGroup(groupId)
    else selectAllInGroup(groupId)
  }

  function requestBatchDelete() {
    if (selectedPhraseIds.size === 0) {
      emit('show-error', t('groups.noPhrasesSelected'))
      return
    }
    showBatchDeleteConfirm.value = true
  }

  function endBatch() {
    showBatchDeleteConfirm.value = false
    exitSelectionMode()
  }

  async function confirmBatchDelete() {
    if (batchDeleting.value) return
    // Ticked phrases that still belong to the group, in the order of ticking.
    const groupId = selectionGroupId.value
    const ids = [...selectedPhraseIds].filter((id) => store.phrases.some((p) => p.id === id && p.group_id === groupId))
    if (ids.length === 0) {
      emit('show-error', t('groups.noPhrasesSelected'))
      return
    }
    batchDeleting.value = true
    try {
      for (const id of ids) await store.deletePhrase(id)
      emit('show-success', t('groups.deleteSelectedSuccess'))
    } catch (error) {
      console.error('Failed to delete selected phrases:', error)
      emit('show-error', t('groups.deleteSelectedFailed'))
    } finally {
      batchDeleting.value = false
      endBatch()
    }
  }

  return {
    selectionMode,
    selectionGroupId,
    selectedPhraseIds,
    showBatchDeleteConfirm,
    batchDeleting,
    isSelectable,
    enterSelectionMode,
    exitSelectionMode,
    togglePhraseSelection,
    selectAllInGroup,
    deselectAllInGroup,
    isGroupFullySelected,
    isGroupPartlySelected,
    onGroupCheckboxChange,
    requestBatchDelete,
    confirmBatchDelete,
    cancelBatchDelete: endBatch,
  }
}
