// The three context menus of the phrase list (phrase card, group header,
// category chip), where they stand, and how they close. A menu opens at the
// pointer; once drawn it is measured and moved inside the window.
import { nextTick, ref } from 'vue'
import { DEFAULT_GROUP_ID, placeMenu } from './phraseList.js'

// The sizes a menu is placed by until it has been drawn and measured.
const PHRASE_MENU_BOX = { width: 160, height: 120 }
const GROUP_MENU_BOX = { width: 128, height: 80 }

export function usePhraseMenus() {
  const phraseMenuPhraseId = ref(null)
  const phraseMenuPosition = ref({ x: 0, y: 0 })
  const groupMenuGroupId = ref(null)
  const groupMenuPosition = ref({ x: 0, y: 0 })
  const categoryMenuCategoryId = ref(null)
  const categoryMenuPosition = ref({ x: 0, y: 0 })
  // The drawn menus, filled by template refs.
  const menuElements = { phrase: ref(null), group: ref(null), category: ref(null) }

  function place(x, y, box) {
    return placeMenu({ x, y, ...box, viewportWidth: window.innerWidth, viewportHeight: window.innerHeight })
  }

  // Moves a drawn menu so that all of it lies inside the window.
  async function fitMenu(kind, position, isOpen) {
    await nextTick()
    const element = menuElements[kind].value
    if (!isOpen() || !element) return
    const el = Array.isArray(element) ? element[0] : element
    if (!el || !el.getBoundingClientRect) return
    const rect = el.getBoundingClientRect()
    if (!rect.width && !rect.height) return
    const { x, y } = position.value
    position.value = place(x, y, { width: rect.width, height: rect.height })
  }

  function openPhraseMenu(event, phrase) {
    event.preventDefault()
    phraseMenuPosition.value = place(event.clientX, event.clientY, PHRASE_MENU_BOX)
    phraseMenuPhraseId.value = phrase.id
    groupMenuGroupId.value = null
    fitMenu('phrase', phraseMenuPosition, () => phraseMenuPhraseId.value === phrase.id)
  }

  function openGroupMenu(event, groupId) {
    if (groupId === DEFAULT_GROUP_ID) return
    event.preventDefault()
    groupMenuPosition.value = place(event.clientX, event.clientY, GROUP_MENU_BOX)
    groupMenuGroupId.value = groupId
    phraseMenuPhraseId.value = null
    fitMenu('group', groupMenuPosition, () => groupMenuGroupId.value === groupId)
  }

  function openCategoryMenu(event, categoryId) {
    event.preventDefault()
    event.stopPropagation()
    categoryMenuCategoryId.value = categoryId
    categoryMenuPosition.value = { x: event.clientX, y: event.clientY }
    fitMenu('category', categoryMenuPosition, () => categoryMenuCategoryId.value === categoryId)
  }

  function closeMenus() {
    if (categoryMenuCategoryId.value !== null) categoryMenuCategoryId.value = null
    if (phraseMenuPhraseId.value !== null) phraseMenuPhraseId.value = null
    if (groupMenuGroupId.value !== null) groupMenuGroupId.value = null
  }

  // The layer under the phrase and group menus takes the click.
  function closeOverlayMenus() {
    phraseMenuPhraseId.value = null
    groupMenuGroupId.value = null
  }

  return {
    phraseMenuPhraseId,
    phraseMenuPosition,
    groupMenuGroupId,
    groupMenuPosition,
    categoryMenuCategoryId,
    categoryMenuPosition,
    phraseMenuEl: menuElements.phrase,
    groupMenuEl: menuElements.group,
    categoryMenuEl: menuElements.category,
    openPhraseMenu,
    openGroupMenu,
    openCategoryMenu,
    closeMenus,
    closeOverlayMenus,
  }
}
