// The changes that the list's menus and dialogs start: saving the phrase
// editor, pinning and deleting a phrase, renaming and deleting a group,
// adding, renaming and deleting a category. Each goes through one store
// action; a change that runs ignores a second press until it has ended.
import { reactive, ref } from 'vue'

export function useLibraryEdits({ store, emit, t, menus }) {
  const { phraseMenuPhraseId, groupMenuGroupId, categoryMenuCategoryId } = menus

  const showPhraseModal = ref(false)
  const editingPhrase = ref(null)
  const showDeleteConfirm = ref(false)
  const phraseToDelete = ref(null)
  const showGroupModal = ref(false)
  const editingGroup = ref(null)
  const showDeleteGroupConfirm = ref(false)
  const groupToDelete = ref(null)
  const showCategoryModal = ref(false)
  const editingCategory = ref(null)
  const showDeleteCategoryConfirm = ref(false)
  const categoryToDelete = ref(null)
  // The kinds of change under way, each with its own flag: the end of one
  // change leaves another one's flag (and disabled button) as it is.
  const busy = reactive(new Set())

  async function once(kind, work) {
    if (busy.has(kind)) return
    busy.add(kind)
    try {
      await work()
    } finally {
      busy.delete(kind)
    }
  }

  function openNewPhrase() {
    showPhraseModal.value = true
  }

  function closePhraseModal() {
    showPhraseModal.value = false
    editingPhrase.value = null
  }

  function savePhrase(data) {
    return once('phrase', async () => {
      try {
        if (editingPhrase.value) await store.updatePhrase(editingPhrase.value.id, data)
        else await store.addPhrase(data)
        closePhraseModal()
      } catch (error) {
        console.error('Failed to save phrase:', error)
        emit('show-error', t('phrases.saveFailed'))
      }
    })
  }

  function editPhrase(phrase) {
    editingPhrase.value = { ...phrase }
    phraseMenuPhraseId.value = null
  }

  function pinPhrase(phrase) {
    return once('pin', async () => {
      try {
        await store.pinPhraseToTop(phrase.id)
        emit('show-success', t('phrases.pinToTopSuccess'))
        phraseMenuPhraseId.value = null
      } catch (error) {
        console.error('Failed to pin phrase to top:', error)
        emit('show-error', t('phrases.pinToTopFailed'))
      }
    })
  }

  function requestDeletePhrase(phraseId) {
    phraseToDelete.value = phraseId
    showDeleteConfirm.value = true
    phraseMenuPhraseId.value = null
  }

  function cancelDeletePhrase() {
    showDeleteConfirm.value = false
    phraseToDelete.value = null
  }

  function confirmDeletePhrase() {
    return once('deletePhrase', async () => {
      if (phraseToDelete.value) {
        try {
          await store.deletePhrase(phraseToDelete.value)
        } catch (error) {
          console.error('Failed to delete phrase:', error)
          emit('show-error', t('phrases.deleteFailed'))
        }
      }
      cancelDeletePhrase()
    })
  }

  function renameGroup(groupId) {
    const group = store.groups.find((g) => g.id === groupId)
    if (group) {
      editingGroup.value = { ...group }
      showGroupModal.value = true
    }
    groupMenuGroupId.value = null
  }

  function closeGroupModal() {
    showGroupModal.value = false
    editingGroup.value = null
  }

  function saveGroup(data) {
    return once('group', async () => {
      if (!editingGroup.value) return
      try {
        const record = { ...editingGroup.value, ...data }
        await store.updateGroup(editingGroup.value.id, record)
        closeGroupModal()
      } catch (error) {
        console.error('Failed to save group:', error)
        emit('show-error', t('groups.renameFailed'))
      }
    })
  }

  function requestDeleteGroup(groupId) {
    groupToDelete.value = groupId
    showDeleteGroupConfirm.value = true
    groupMenuGroupId.value = null
  }

  function cancelDeleteGroup() {
    showDeleteGroupConfirm.value = false
    groupToDelete.value = null
  }

  function confirmDeleteGroup() {
    return once('deleteGroup', async () => {
      if (groupToDelete.value) {
        try {
          await store.deleteGroup(groupToDelete.value)
        } catch (error) {
          console.error('Failed to delete group:', error)
          emit('show-error', t('groups.deleteFailed'))
        }
      }
      cancelDeleteGroup()
    })
  }

  function openNewCategory() {
    showCategoryModal.value = true
  }

  function renameCategory(categoryId) {
    const category = store.categories.find((c) => c.id === categoryId)
    if (category) {
      editingCategory.value = { ...category }
      showCategoryModal.value = true
    }
    categoryMenuCategoryId.value = null
  }

  function closeCategoryModal() {
    showCategoryModal.value = false
    editingCategory.value = null
  }

  function saveCategory(data) {
    return once('category', async () => {
      try {
        if (editingCategory.value) {
          await store.updateCategory(editingCategory.value.id, { ...editingCategory.value, ...data })
        } else {
          await store.addCategory(data)
        }
        closeCategoryModal()
        emit('show-success', t('categories.saveSuccess'))
      } catch (error) {
        console.error('Failed to save category:', error)
        emit('show-error', t('categories.saveFailed'))
      }
    })
  }

  function requestDeleteCategory(categoryId) {
    categoryToDelete.value = categoryId
    showDeleteCategoryConfirm.value = true
    categoryMenuCategoryId.value = null
  }

  function cancelDeleteCategory() {
    showDeleteCategoryConfirm.value = false
    categoryToDelete.value = null
  }

  function confirmDeleteCategory() {
    return once('deleteCategory', async () => {
      if (categoryToDelete.value) {
        try {
          await store.deleteCategory(categoryToDelete.value)
          emit('show-success', t('categories.deleteSuccess'))
        } catch (error) {
          console.error('Failed to delete category:', error)
          emit('show-error', t('categories.deleteFailed'))
        }
      }
      cancelDeleteCategory()
    })
  }

  return {
    busy,
    showPhraseModal,
    editingPhrase,
    openNewPhrase,
    closePhraseModal,
    savePhrase,
    editPhrase,
    pinPhrase,
    showDeleteConfirm,
    phraseToDelete,
    requestDeletePhrase,
    cancelDeletePhrase,
    confirmDeletePhrase,
    showGroupModal,
    editingGroup,
    renameGroup,
    closeGroupModal,
    saveGroup,
    showDeleteGroupConfirm,
    groupToDelete,
    requestDeleteGroup,
    cancelDeleteGroup,
    confirmDeleteGroup,
    showCategoryModal,
    editingCategory,
    openNewCategory,
    renameCategory,
    closeCategoryModal,
    saveCategory,
    showDeleteCategoryConfirm,
    categoryToDelete,
    requestDeleteCategory,
    cancelDeleteCategory,
    confirmDeleteCategory,
  }
}
