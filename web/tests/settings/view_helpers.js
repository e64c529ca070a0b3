// Mounting the settings view on the real application store, the real hotkey
// service and the shared fake native side, with a small library kept by fake
// library commands.
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { i18n } from '../../shell/i18n/ui.js'
import { globalShortcutService } from '../../shell/services/globalShortcut.js'
import { useAppStore } from '../../shell/stores/app.js'
import SettingsTab from '../../settings/SettingsTab.vue'
import { fake } from '../support/fake_native.js'

export const ACCOUNT = { id: 'u-1', email: 'ann@example.com', display_name: 'Ann', avatar_url: null, provider: 'email' }

let ids = 0
const stamp = '2026-12-01T09:00:00Z'

// The library commands over in-memory rows, one library per user id.
export function nativeLibrary() {
  const db = { categories: [], groups: [], phrases: [] }
  const owner = (args) => args.user_id ?? 'guest'
  const mine = (rows, args) => rows.filter((r) => r.user_id === owner(args))
  const byOrderThenName = (a, b) => a.sort_order - b.sort_order || a.name.localeCompare(b.name)
  fake.on('get_all_categories', (args) => mine(db.categories, args).sort(byOrderThenName))
  fake.on('get_all_groups', (args) => mine(db.groups, args).sort(byOrderThenName))
  fake.on('get_all_phrases', (args) => mine(db.phrases, args)
    .sort((a, b) => a.group_id.localeCompare(b.group_id) || a.sort_order - b.sort_order))
  fake.on('get_phrases_by_group', (args) => mine(db.phrases, args)
    .filter((p) => p.group_id === args.group_id).sort((a, b) => a.sort_order - b.sort_order))
  const createCategory = (args) => {
    const row = { id: `c${++ids}`, user_id: owner(args), name: args.name, color: args.color ?? null, sort_order: 0,
      is_deleted: 0, deleted_at: null, is_dirty: 1, created_at: stamp, updated_at: stamp }
    db.categories.push(row)
    return row
  }
  fake.on('create_category', createCategory)
  const createGroup = (args) => {
    if (args.category_id && !db.categories.some((c) => c.id === args.category_id)) throw 'FOREIGN KEY constraint failed'
    const row = { id: `g${++ids}`, user_id: owner(args), name: args.name, color: args.color ?? '',
      category_id: args.category_id ?? null, sort_order: 0, is_deleted: 0, deleted_at: null, is_dirty: 1,
      created_at: stamp, updated_at: stamp }
    db.groups.push(row)
    return row
  }
  fake.on('create_group', createGroup)
  // Batches: one entry per row, a refused row leaving the others stored.
  const batch = (key, create) => (args) => args[`${key === 'category' ? 'categories' : 'groups'}`].map((row) => {
    try {
      return { [key]: create({ ...row, user_id: args.user_id }) }
    } catch (error) {
      return { error: String(error) }
    }
  })
  fake.on('create_categories', batch('category', createCategory))
  fake.on('create_groups', batch('group', createGroup))
  const createPhrase = (args) => {
    if (!db.groups.some((g) => g.id === args.group_id)) throw 'FOREIGN KEY constraint failed'
    const row = { id: `p${++ids}`, user_id: owner(args), text: args.text, title: args.title ?? null,
      title_color: args.title_color ?? null, group_id: args.group_id, hotkey: args.hotkey ?? null,
      sort_order: db.phrases.filter((p) => p.group_id === args.group_id).length, is_deleted: 0, deleted_at: null,
      is_dirty: 1, created_at: stamp, updated_at: stamp }
    db.phrases.push(row)
    return row
  }
  fake.on('create_phrase', createPhrase)
  // A batch: one entry per row, a refused row leaving the others stored; the
  // brief answer holds of each stored row only its id and place.
  // With a backup, each row names a phrase entry of it and its group: the
  // entry's text, the other fields empty as null.
  const empty = (v) => (v === undefined || v === null || v === '' ? null : v)
  const fromBackup = (backup, { entry, group_id }) => {
    const [e] = fake.handlers.get('plugin:fs|read_backup_phrases')({ backup, start: entry, count: 1 })
    return { text: e.text, title: empty(e.title), title_color: empty(e.title_color), hotkey: empty(e.hotkey), group_id }
  }
  fake.on('create_phrases', (args) => {
    const entries = args.phrases.map((row) => {
      try {
        const fields = args.backup == null ? row : fromBackup(args.backup, row)
        return { phrase: createPhrase({ ...fields, user_id: args.user_id }) }
      } catch (error) {
        return { error: String(error) }
      }
    })
    if (!args.brief) return entries
    return {
      user_id: owner(args),
      created_at: stamp,
      rows: entries.map((e) => (e.phrase ? { id: e.phrase.id, sort_order: e.phrase.sort_order } : e)),
    }
  })
  fake.on('clear_user_data', (args) => {
    for (const key of ['categories', 'groups', 'phrases']) db[key] = db[key].filter((r) => r.user_id !== owner(args))
    return null
  })
  return db
}

// A fresh store, a fresh hotkey service state and the interface in English.
export function freshState() {
  const pinia = createPinia()
  setActivePinia(pinia)
  i18n.global.locale.value = 'en'
  Object.assign(globalShortcutService, {
    currentShortcut: null,
    isToggling: false,
    phraseShortcutsEnabled: true,
    registrationRun: Promise.resolve(),
  })
  globalShortcutService.phraseShortcuts.clear()
  globalShortcutService.phraseShortcutDebounceMap.clear()
  document.documentElement.classList.remove('dark')
  return { pinia, store: useAppStore() }
}

export async function mountSettings({ pinia, store }, { signedIn = false } = {}) {
  if (signedIn) {
    store.user = ACCOUNT
    store.isLoggedIn = true
  }
  const wrapper = mount(SettingsTab, { global: { plugins: [pinia, i18n] }, attachTo: document.body })
  await flushPromises()
  return wrapper
}

export function toastOf(wrapper) {
  const strip = wrapper.find('.toast')
  return strip.exists() ? [strip.text(), strip.attributes('data-type')] : null
}

export function switchOf(wrapper, name) {
  return wrapper.find(`[data-setting="${name}"]`)
}

export const isOn = (button) => button.attributes('aria-checked') === 'true'
