// Moving and copying a phrase through the target-group dialog, and sort mode
// with its drag lists.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createI18n } from 'vue-i18n'
import { fake } from '../support/fake_native.js'
import { until } from '../support/wait.js'
import { messages } from '../../shell/locales/index.js'
import GroupSelectModal from '../../phrases/GroupSelectModal.vue'
import { en, group, mountTab, phrase, quietConsole } from './list_support.js'

vi.mock('../../shell/services/tokens.js', async () => (await import('../shell/store_helpers.js')).tokensModule)
vi.mock('../../shell/services/api.js', async () => (await import('../shell/store_helpers.js')).apiModule)
vi.mock('../../shell/services/globalShortcut.js', async () => (await import('../shell/store_helpers.js')).shortcutModule)
vi.mock('../../shell/services/update.js', async () => (await import('../shell/store_helpers.js')).updateModule)

const LIBRARY = () => ({
  categories: [{ id: 'c1', name: 'Sales', color: '' }],
  groups: [
    group('g1', { name: 'Greetings', sort_order: 1 }),
    group('g2', { name: 'Closing', sort_order: 2 }),
    group('g3', { name: 'Offers', category_id: 'c1' }),
  ],
  phrases: [phrase('a', { text: 'Alpha' }), phrase('b', { text: 'Beta' }), phrase('c', { text: 'Gamma' })],
})

beforeEach(quietConsole)
afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
  vi.restoreAllMocks()
})

describe('the target-group dialog', () => {
  async function dialog(phraseRecord = phrase('a')) {
    const pinia = createPinia()
    setActivePinia(pinia)
    const { useAppStore } = await import('../../shell/stores/app.js')
    const store = useAppStore()
    const lib = LIBRARY()
    store.$patch({ groups: lib.groups, categories: lib.categories })
    const i18n = createI18n({ legacy: false, locale: 'en', messages, missingWarn: false })
    const wrapper = mount(GroupSelectModal, { props: { phrase: phraseRecord }, attachTo: document.body, global: { plugins: [pinia, i18n] } })
    await flushPromises()
    return wrapper
  }
  const options = (w) => w.findAll('.group-option').map((o) => o.text())

  it('opens focused with every group but the phrase\'s own, labelled with its category', async () => {
    const w = await dialog()
    expect(options(w)).toEqual(['Default Category - Closing', 'Sales - Offers'])
    expect(w.find('.action-button').attributes('disabled')).toBeDefined()
  })

  it.each([
    ['a category name', 'sales', ['Sales - Offers']],
    ['the default category', 'default cat', ['Default Category - Closing']],
    ['a group name in capitals', 'CLOS', ['Default Category - Closing']],
  ])('filters by %s', async (_, text, expected) => {
    const w = await dialog()
    await w.find('.group-input').setValue(text)
    await w.find('.group-input').trigger('input')
    expect(options(w)).toEqual(expected)
  })

  it('keys move the highlight; Enter picks; the pick emits move with the bare name', async () => {
    const w = await dialog()
    const input = w.find('.group-input')
    await input.trigger('keydown', { key: 'ArrowUp' })
    await input.trigger('keydown', { key: 'ArrowDown' })
    await input.trigger('keydown', { key: 'ArrowDown' })
    await input.trigger('keydown', { key: 'ArrowDown' })
    await input.trigger('keydown', { key: 'Enter' })
    expect(input.element.value).toBe('Sales - Offers')
    expect(w.find('.picked-tick').exists()).toBe(true)
    await w.find('.action-button').trigger('click')
    expect(w.emitted('move')).toEqual([[{ phraseId: 'a', targetGroupId: 'g3', targetGroupName: 'Offers' }]])
    await input.setValue('Sales - Offersx')
    await input.trigger('input')
    expect(w.find('.action-button').attributes('disabled')).toBeDefined()
  })

  // Counted in UTF-16 units, as the group dialog counts: an emoji outside the
  // basic plane counts two. A name too long says why the link is disabled.
  it.each([
    ['a new name', '  Urgent  ', true, 'Urgent'],
    ['blanks only', '   ', false, null],
    ['31 characters', 'x'.repeat(31), false, null],
    ['30 characters', 'y'.repeat(30), true, 'y'.repeat(30)],
    ['29 characters and an emoji (31 units)', 'z'.repeat(29) + '😀', false, null],
    ['28 characters and an emoji (30 units)', 'z'.repeat(28) + '😀', true, 'z'.repeat(28) + '😀'],
  ])('the create link with %s', async (_, text, enabled, emitted) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const w = await dialog()
    const input = w.find('.group-input')
    await input.setValue(text)
    await input.trigger('input')
    await input.trigger('blur')
    vi.advanceTimersByTime(150)
    await flushPromises()
    const link = w.find('.create-link')
    expect(link.attributes('disabled') === undefined).toBe(enabled)
    const tooLong = text.trim().length > 30
    expect(w.find('.group-name-too-long').exists()).toBe(tooLong)
    if (tooLong) expect(w.find('.group-name-too-long').text()).toBe(en.phrases.groupNameTooLong)
    await link.trigger('click')
    expect(w.emitted('create-group')).toEqual(enabled ? [[emitted]] : undefined)
  })

  it('a running change disables the action button', async () => {
    const w = await dialog()
    await w.find('.group-option').trigger('mousedown')
    await w.setProps({ busy: true })
    expect(w.find('.action-button').attributes('disabled')).toBeDefined()
  })
})

describe('moving and copying from the list', () => {
  const card = (wrapper, id) => wrapper.find(`[data-phrase-id="${id}"]`)

  async function openFor(kind) {
    const mounted = await mountTab({ library: LIBRARY() })
    await card(mounted.wrapper, 'b').trigger('contextmenu', { clientX: 5, clientY: 5 })
    await mounted.wrapper.find(kind === 'move' ? '.move-phrase' : '.copy-phrase').trigger('click')
    // The dialog is fetched when first opened.
    await until(() => expect(mounted.wrapper.findComponent(GroupSelectModal).exists()).toBe(true))
    return { ...mounted, modal: mounted.wrapper.findComponent(GroupSelectModal) }
  }

  it('a move into an existing group reports the group and closes the dialog', async () => {
    const { wrapper, modal } = await openFor('move')
    fake.on('move_phrase_to_group', () => null)
    modal.vm.$emit('move', { phraseId: 'b', targetGroupId: 'g2', targetGroupName: 'Closing' })
    await flushPromises()
    expect(fake.callsOf('move_phrase_to_group')).toEqual([{ phrase_id: 'b', new_group_id: 'g2' }])
    expect(wrapper.emitted('show-success')[0][0]).toBe('Phrase successfully moved to \u2068Closing\u2069 group')
    expect(wrapper.findComponent(GroupSelectModal).exists()).toBe(false)
  })

  it('a failed copy keeps the dialog open', async () => {
    const { wrapper, modal } = await openFor('copy')
    expect(modal.props('title')).toBe(en.phrases.selectCopyGroupTitle)
    fake.on('copy_phrase_to_group', () => { throw 'disk full' })
    modal.vm.$emit('move', { phraseId: 'b', targetGroupId: 'g2', targetGroupName: 'Closing' })
    await flushPromises()
    expect(wrapper.emitted('show-error')[0][0]).toBe(en.phrases.copyFailed)
    expect(wrapper.findComponent(GroupSelectModal).exists()).toBe(true)
  })

  it.each([
    ['move', 'move_phrase_to_group', { phrase_id: 'b', new_group_id: 'g-new' }, 'Phrase successfully moved to new group \u2068Urgent\u2069'],
    ['copy', 'copy_phrase_to_group', { phrase_id: 'b', target_group_id: 'g-new' }, 'Phrase successfully copied to new group \u2068Urgent\u2069'],
  ])('%s into a new group uses the group the store created', async (kind, command, args, text) => {
    const { wrapper, modal } = await openFor(kind)
    fake.on('create_group', () => ({ id: 'g-new', name: 'Urgent', color: '', category_id: null, sort_order: 0 }))
    fake.on(command, () => phrase('copy', { group_id: 'g-new' }))
    modal.vm.$emit('create-group', 'Urgent')
    await flushPromises()
    expect(fake.callsOf('create_group')).toEqual([{ name: 'Urgent', color: '', category_id: null }])
    expect(fake.callsOf(command)).toEqual([args])
    expect(wrapper.emitted('show-success')[0][0]).toBe(text)
  })

  it('a failed group creation says so and moves nothing', async () => {
    const { wrapper, modal } = await openFor('move')
    fake.on('create_group', () => { throw 'UNIQUE constraint failed' })
    modal.vm.$emit('create-group', 'Urgent')
    await flushPromises()
    expect(fake.callsOf('move_phrase_to_group')).toEqual([])
    expect(wrapper.emitted('show-error')[0][0]).toBe(en.groups.createFailed)
  })
})

describe('sort mode', () => {
  const lists = (wrapper) => wrapper.findAllComponents({ name: 'draggable' })

  async function sorting() {
    const mounted = await mountTab({ library: LIBRARY() })
    fake.on('reorder_phrases', () => null)
    fake.on('reorder_groups', () => null)
    await toggleSort(mounted.wrapper, en.phrases.toolbar.exitSort)
    return mounted
  }

  // Sort mode comes once its drag lists have been fetched.
  async function toggleSort(wrapper, label) {
    await wrapper.find('.sort-toggle').trigger('click')
    await until(() => expect(wrapper.find('.sort-toggle').text()).toBe(label))
    await flushPromises()
  }

  it('outside sort mode no grip shows and the lists are disabled', async () => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    expect(wrapper.find('.drag-handle').exists()).toBe(false)
    expect(wrapper.find('.group-drag-handle').exists()).toBe(false)
    // Left again, sort mode keeps its drag lists, held disabled.
    await toggleSort(wrapper, en.phrases.toolbar.exitSort)
    await toggleSort(wrapper, en.phrases.toolbar.sortMode)
    expect(wrapper.find('.drag-handle').exists()).toBe(false)
    expect(wrapper.find('.group-drag-handle').exists()).toBe(false)
    expect(lists(wrapper).length).toBeGreaterThan(1)
    expect(lists(wrapper).every((l) => l.vm.$attrs.disabled === true)).toBe(true)
  })

  it('a phrase drop stores the new order of its list, numbered from 1', async () => {
    const { wrapper } = await sorting()
    expect(wrapper.find('.sort-toggle').text()).toBe(en.phrases.toolbar.exitSort)
    expect(wrapper.findAll('.drag-handle')).toHaveLength(3)
    const phraseList = lists(wrapper)[1]
    const [a, b, c] = phraseList.props('modelValue')
    phraseList.vm.$emit('update:modelValue', [c, a, b])
    phraseList.vm.$emit('end', { oldIndex: 2, newIndex: 0 })
    await flushPromises()
    expect(fake.callsOf('reorder_phrases')).toEqual([{ phrase_orders: [['c', 1], ['a', 2], ['b', 3]] }])
  })

  it('a drop where it started stores nothing', async () => {
    const { wrapper } = await sorting()
    lists(wrapper)[1].vm.$emit('end', { oldIndex: 1, newIndex: 1 })
    lists(wrapper)[0].vm.$emit('end', { oldIndex: 0, newIndex: 0 })
    await flushPromises()
    expect(fake.calls.filter(([c]) => c.startsWith('reorder'))).toEqual([])
  })

  it('a section drop numbers the shown groups without the pseudo group', async () => {
    const { wrapper } = await sorting()
    const sectionList = lists(wrapper)[0]
    const [g1, g2] = sectionList.props('modelValue')
    sectionList.vm.$emit('update:modelValue', [g2, { groupId: 'default', phrases: [], group: {} }, g1])
    sectionList.vm.$emit('end', { oldIndex: 1, newIndex: 0 })
    await flushPromises()
    expect(fake.callsOf('reorder_groups')).toEqual([{ group_orders: [['g2', 1], ['g1', 2]] }])
  })

  it('a failed reorder says so and reloads the stored order', async () => {
    const { wrapper } = await sorting()
    fake.on('reorder_phrases', () => { throw 'database is locked' })
    const loadsBefore = fake.callsOf('get_all_phrases').length
    const phraseList = lists(wrapper)[1]
    const [a, b, c] = phraseList.props('modelValue')
    phraseList.vm.$emit('update:modelValue', [b, a, c])
    phraseList.vm.$emit('end', { oldIndex: 1, newIndex: 0 })
    await flushPromises()
    expect(wrapper.emitted('show-error')[0][0]).toBe(en.phrases.reorderFailed)
    expect(fake.callsOf('get_all_phrases').length).toBe(loadsBefore + 1)
  })

  it('while a search is shown phrases cannot be dragged', async () => {
    const { wrapper } = await sorting()
    fake.on('search_phrases', () => [phrase('a', { text: 'Alpha' }), phrase('c', { text: 'Gamma' })])
    await wrapper.find('.search-input').setValue('a')
    await flushPromises()
    expect(wrapper.find('.drag-handle').exists()).toBe(false)
    const phraseList = lists(wrapper)[1]
    expect(phraseList.vm.$attrs.disabled).toBe(true)
    const [a, c] = phraseList.props('modelValue')
    phraseList.vm.$emit('update:modelValue', [c, a])
    phraseList.vm.$emit('end', { oldIndex: 1, newIndex: 0 })
    await flushPromises()
    expect(fake.callsOf('reorder_phrases')).toEqual([])
  })

  it('while a search is shown sections cannot be dragged either', async () => {
    const { wrapper } = await sorting()
    fake.on('search_phrases', () => [phrase('a', { text: 'Alpha' })])
    await wrapper.find('.search-input').setValue('a')
    await flushPromises()
    expect(wrapper.find('.group-drag-handle').exists()).toBe(false)
    const sectionList = lists(wrapper)[0]
    expect(sectionList.vm.$attrs.disabled).toBe(true)
    const shown = sectionList.props('modelValue')
    sectionList.vm.$emit('update:modelValue', [...shown].reverse())
    sectionList.vm.$emit('end', { oldIndex: 0, newIndex: shown.length - 1 })
    await flushPromises()
    expect(fake.callsOf('reorder_groups')).toEqual([])
  })
})
