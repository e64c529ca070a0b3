// Shared set-up of the phrase editor and dialog tests: a stand-in for the
// application store (the lists and the few actions the dialogs call), a fake
// AI action table, the English texts and a mount helper.
import { reactive } from 'vue'
import { vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { createI18n } from 'vue-i18n'
import { createPinia, setActivePinia } from 'pinia'
import en from '../../shell/locales/en.js'
import DialogForm from '../../shell/components/DialogForm.vue'

export const store = reactive({
  groups: [],
  categories: [],
  phrases: [],
  isLoggedIn: false,
  loadGroups: vi.fn(async () => {}),
  addGroup: vi.fn(async () => null),
})

export const aiActions = {
  correct: vi.fn(),
  polish: vi.fn(),
  shorten: vi.fn(),
  expand: vi.fn(),
  rewrite: vi.fn(),
}

export const categories = [
  { id: 'c-work', name: 'Work', color: '' },
  { id: 'c-home', name: 'Home', color: '' },
]

export const groups = [
  { id: 'g-replies', name: 'Replies', color: '', category_id: 'c-work', sort_order: 1 },
  { id: 'g-greet', name: 'Greetings', color: '', category_id: 'c-home', sort_order: 2 },
  { id: 'g-loose', name: 'Loose', color: '', category_id: null, sort_order: 3 },
  { id: 'g-replies-home', name: 'Replies', color: '', category_id: 'c-home', sort_order: 4 },
]

export function resetStore({ loggedIn = false } = {}) {
  store.groups = groups.map((g) => ({ ...g }))
  store.categories = categories.map((c) => ({ ...c }))
  store.isLoggedIn = loggedIn
  store.phrases = []
  store.loadGroups = vi.fn(async () => {})
  store.addGroup = vi.fn(async () => null)
  for (const fn of Object.values(aiActions)) fn.mockReset()
}

export function makeI18n() {
  return createI18n({ legacy: false, locale: 'en', fallbackLocale: 'en', messages: { en } })
}

export const text = (key, values) => makeI18n().global.t(key, values)

export function mountDialog(component, props = {}) {
  const pinia = createPinia()
  setActivePinia(pinia)
  return mount(component, {
    props,
    attachTo: document.body,
    global: { plugins: [makeI18n(), pinia] },
  })
}

// A key press as the browser reports it.
export function keydown(wrapper, key, mods = {}) {
  return wrapper.trigger('keydown', { key, ...mods })
}

// A submission of the dialog (or of the dialog form inside `wrapper`) that
// goes past its Save button: a click on a disabled button never reaches the
// handler, so this is how a test sees the handler's own guard.
export function submitPastTheButton(wrapper) {
  wrapper.findComponent(DialogForm).vm.$emit('submit')
}
