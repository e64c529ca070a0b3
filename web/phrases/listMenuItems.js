// The items of the phrase list's three context menus, in their order: the key
// the menu reports, the classes of the item, its icon and its text.
import { CopyIcon, FolderOpenIcon, PenSquareIcon, PinIcon, Trash2Icon } from 'lucide-vue-next'

export function phraseMenuItems(t, { pinning = false } = {}) {
  return [
    { key: 'edit', class: 'edit-phrase', icon: PenSquareIcon, label: t('phrases.actions.edit') },
    { key: 'pin', class: 'pin-phrase', icon: PinIcon, label: t('phrases.actions.pinToTop'), disabled: pinning },
    { key: 'delete', class: 'menu-item-red delete-phrase', icon: Trash2Icon, label: t('phrases.actions.delete') },
    { key: 'move', class: 'move-phrase', icon: FolderOpenIcon, label: t('phrases.actions.moveTo') },
    { key: 'copy', class: 'copy-phrase', icon: CopyIcon, label: t('phrases.actions.copyTo') },
  ]
}

export function groupMenuItems(t) {
  return [
    { key: 'rename', class: 'rename-group', icon: PenSquareIcon, label: t('groups.renameGroup') },
    { key: 'select', class: 'menu-item-orange select-phrases', icon: Trash2Icon, label: t('groups.deleteSelected') },
    { key: 'delete', class: 'menu-item-red delete-group', icon: Trash2Icon, label: t('groups.deleteGroup') },
  ]
}

export function categoryMenuItems(t) {
  return [
    { key: 'rename', class: 'rename-category', icon: PenSquareIcon, label: t('categories.rename') },
    { key: 'delete', class: 'delete-category text-red-600 dark:text-red-400', icon: Trash2Icon, label: t('categories.delete') },
  ]
}
