// Mounting the phrase list for its tests: the real store on the fake native
// side, the English texts, a small library, and light stand-ins for the
// dialogs that other parts of the front end provide.
import { vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createI18n } from 'vue-i18n'
import { defineComponent, h } from 'vue'
import { fake } from '../support/fake_native.js'
import { messages } from '../../shell/locales/index.js'

export const en = messages.en

export const phrase = (id, extra = {}) => ({
  id, user_id: 'guest', text: `text ${id}`, title: null, title_color: null, group_id: 'g1', hotkey: null,
  sort_order: 0, is_deleted: 0, deleted_at: null, is_dirty: 0,
  created_at: '2026-01-01T00:00:00Z', updated_at: '2026-01-01T00:00:00Z', ...extra,
})

export const group = (id, extra = {}) => ({ id, name: `Group ${id}`, color: '', category_id: null, sort_order: 0, ...extra })

// A dialog stand-in: shows its props and emits what a test asks for.
function dialogStub(name) {
  return defineComponent({
    name,
    props: ['phrase', 'group', 'category', 'saving'],
    emits: ['save', 'close', 'login-success'],
    setup(props) {
      return () => h('div', { class: `stub-${name}` }, JSON.stringify(props.phrase ?? props.group ?? props.category ?? null))
    },
  })
}

export const stubs = {
  PhraseModal: dialogStub('PhraseModal'),
  GroupModal: dialogStub('GroupModal'),
  CategoryModal: dialogStub('CategoryModal'),
  LoginModal: dialogStub('LoginModal'),
}

export function answerLibrary({ phrases = [], groups = [], categories = [] } = {}) {
  const lib = { phrases, groups, categories }
  fake.on('get_all_phrases', () => lib.phrases)
  fake.on('get_phrases_by_group', ({ group_id }) => lib.phrases.filter((p) => p.group_id === group_id))
  fake.on('get_all_groups', () => lib.groups)
  fake.on('get_all_categories', () => lib.categories)
  return lib
}

// The view over a loaded store; `lib` is what the fake answers to reloads.
export async function mountTab({ library = {}, beforeLoad, load = true } = {}) {
  const lib = answerLibrary(library)
  const pinia = createPinia()
  setActivePinia(pinia)
  const { useAppStore } = await import('../../shell/stores/app.js')
  const store = useAppStore()
  const i18n = createI18n({ legacy: false, locale: 'en', fallbackLocale: 'en', messages, missingWarn: false, fallbackWarn: false })
  beforeLoad?.(store)
  if (load) await Promise.all([store.loadCategories(), store.loadGroups(), store.loadPhrases()])
  const { default: PhrasesTab } = await import('../../phrases/PhrasesTab.vue')
  const wrapper = mount(PhrasesTab, {
    attachTo: document.body,
    global: { plugins: [pinia, i18n], stubs },
  })
  await flushPromises()
  return { wrapper, store, lib, i18n }
}

export function quietConsole() {
  for (const kind of ['log', 'error', 'warn']) vi.spyOn(console, kind).mockImplementation(() => {})
}

// The list on screen: the search results' layer while it shows, else the
// whole list (which stays in the page under the layer). The one not shown is
// kept from screen readers.
export function shownList(wrapper) {
  const layer = wrapper.find('.result-layer')
  if (layer.exists() && layer.attributes('aria-hidden') !== 'true') return layer
  const whole = wrapper.find('.section-list')
  return whole.exists() ? whole : wrapper
}

export function cards(wrapper) {
  return shownList(wrapper).findAll('.phrase-card')
}

export function sectionNames(wrapper) {
  return shownList(wrapper).findAll('.group-header').map((b) => b.text().replace(/\s+/g, ' ').trim())
}
