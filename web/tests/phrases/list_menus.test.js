// The context menus, the deletions they start, the group and category
// dialogs' saves, and batch selection.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { fake } from '../support/fake_native.js'
import { placeMenu } from '../../phrases/phraseList.js'
import { cards, en, group, mountTab, phrase, quietConsole } from './list_support.js'

vi.mock('../../shell/services/tokens.js', async () => (await import('../shell/store_helpers.js')).tokensModule)
vi.mock('../../shell/services/api.js', async () => (await import('../shell/store_helpers.js')).apiModule)
vi.mock('../../shell/services/globalShortcut.js', async () => (await import('../shell/store_helpers.js')).shortcutModule)
vi.mock('../../shell/services/update.js', async () => (await import('../shell/store_helpers.js')).updateModule)

const LIBRARY = () => ({
  categories: [{ id: 'c1', name: 'Sales', color: '' }],
  groups: [group('g1', { name: 'Greetings' }), group('g2', { name: 'Closing', sort_order: 1 })],
  phrases: [
    phrase('a', { text: 'Alpha' }),
    phrase('b', { text: 'Beta' }),
    phrase('c', { text: 'Gamma' }),
    phrase('z', { text: 'Zeta', group_id: 'g2' }),
  ],
})

const card = (wrapper, id) => wrapper.find(`[data-phrase-id="${id}"]`)
const header = (wrapper, groupId) => wrapper.find(`[data-group-id="${groupId}"] .group-header`)

async function openBar(wrapper) {
  if (!wrapper.find('.category-chips').exists()) await wrapper.find('.category-header').trigger('click')
}

function rightClick(wrapper, element, x = 10, y = 10) {
  return element.trigger('contextmenu', { clientX: x, clientY: y })
}

// The library the fake answers, with the deletions and pins applied.
function liveLibrary(lib) {
  fake.on('delete_phrase', ({ phrase_id }) => {
    lib.phrases = lib.phrases.filter((p) => p.id !== phrase_id)
    return null
  })
  fake.on('pin_phrase_to_top', ({ phrase_id }) => {
    const pinned = lib.phrases.find((p) => p.id === phrase_id)
    lib.phrases = [pinned, ...lib.phrases.filter((p) => p !== pinned)]
    return null
  })
}

beforeEach(quietConsole)
afterEach(() => {
  document.body.innerHTML = ''
  vi.restoreAllMocks()
})

describe('menu placement', () => {
  it.each([
    // pointer, menu size, window -> top-left corner
    [[300, 550], [160, 120], [400, 600], [232, 472]],
    [[240, 480], [160, 120], [400, 600], [240, 480]],
    [[300, 10], [144, 80], [400, 600], [248, 10]],
    [[20, 790], [160, 200], [350, 800], [20, 592]],
    [[5, 5], [400, 900], [350, 800], [0, 0]],
  ])('at %j a menu of %j in %j goes to %j', (at, size, win, expected) => {
    const [x, y] = at
    const [width, height] = size
    const [viewportWidth, viewportHeight] = win
    expect(placeMenu({ x, y, width, height, viewportWidth, viewportHeight })).toEqual({ x: expected[0], y: expected[1] })
  })

  it('a drawn menu is moved by its measured size to stay inside the window', async () => {
    const measured = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect')
    measured.mockImplementation(function () {
      return this.classList.contains('phrase-menu')
        ? { width: 160, height: 190, left: 0, top: 0, right: 160, bottom: 190 }
        : { width: 0, height: 0, left: 0, top: 0, right: 0, bottom: 0 }
    })
    const { wrapper } = await mountTab({ library: LIBRARY() })
    await rightClick(wrapper, card(wrapper, 'a'), 100, window.innerHeight - 130)
    await flushPromises()
    const style = wrapper.find('.phrase-menu').attributes('style')
    expect(style).toContain(`top: ${window.innerHeight - 190 - 8}px`)
  })
})

describe('menus', () => {
  it('a card opens the phrase menu and closes the group menu; an overlay click closes it', async () => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    await rightClick(wrapper, header(wrapper, 'g1'))
    expect(wrapper.find('.group-menu').exists()).toBe(true)
    await rightClick(wrapper, card(wrapper, 'a'))
    expect(wrapper.find('.group-menu').exists()).toBe(false)
    expect(wrapper.findAll('.phrase-menu')).toHaveLength(1)
    expect(card(wrapper, 'a').attributes('data-has-context-menu')).toBe('true')
    await wrapper.find('.menu-overlay').trigger('click')
    expect(wrapper.find('.phrase-menu').exists()).toBe(false)
    expect(wrapper.find('.menu-overlay').exists()).toBe(false)
  })

  it('the pseudo group has no menu', async () => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    fake.on('search_phrases', () => [phrase('q', { group_id: '' })])
    await wrapper.find('.search-input').setValue('q')
    await flushPromises()
    await rightClick(wrapper, header(wrapper, 'default'))
    expect(wrapper.find('.group-menu').exists()).toBe(false)
  })

  it('the category menu stays open beside the phrase menu; a document click closes both', async () => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    await wrapper.find('.category-header').trigger('click')
    await rightClick(wrapper, wrapper.find('[data-category-id="c1"]'))
    await rightClick(wrapper, card(wrapper, 'a'))
    expect(wrapper.find('.category-menu').exists()).toBe(true)
    expect(wrapper.find('.phrase-menu').exists()).toBe(true)
    document.body.click()
    await flushPromises()
    expect(wrapper.find('.category-menu').exists()).toBe(false)
    expect(wrapper.find('.phrase-menu').exists()).toBe(false)
  })

  it('Edit opens the editor with a copy of the phrase; a save updates it and closes the editor', async () => {
    const { wrapper, store } = await mountTab({ library: LIBRARY() })
    fake.on('update_phrase', () => null)
    await rightClick(wrapper, card(wrapper, 'b'))
    await wrapper.find('.edit-phrase').trigger('click')
    const editor = wrapper.findComponent({ name: 'PhraseModal' })
    expect(editor.props('phrase')).toMatchObject({ id: 'b', text: 'Beta' })
    editor.vm.$emit('save', { ...store.phrases[1], text: 'Beta 2' })
    await flushPromises()
    expect(fake.callsOf('update_phrase')[0].phrase).toMatchObject({ id: 'b', text: 'Beta 2' })
    expect(wrapper.findComponent({ name: 'PhraseModal' }).exists()).toBe(false)
  })

  it('a failed save keeps the editor open and says so', async () => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    fake.on('create_phrase', () => { throw 'no such group' })
    await wrapper.find('.add-phrase').trigger('click')
    wrapper.findComponent({ name: 'PhraseModal' }).vm.$emit('save', { text: 'x', group_id: 'g1' })
    await flushPromises()
    expect(wrapper.findComponent({ name: 'PhraseModal' }).exists()).toBe(true)
    expect(wrapper.emitted('show-error')[0][0]).toBe(en.phrases.saveFailed)
  })

  it('Pin to Top pins the phrase and reports it', async () => {
    const { wrapper, lib } = await mountTab({ library: LIBRARY() })
    liveLibrary(lib)
    await rightClick(wrapper, card(wrapper, 'c'))
    await wrapper.find('.pin-phrase').trigger('click')
    await flushPromises()
    expect(fake.callsOf('pin_phrase_to_top')).toEqual([{ phrase_id: 'c' }])
    expect(wrapper.emitted('show-success')[0][0]).toBe(en.phrases.pinToTopSuccess)
    expect(cards(wrapper).map((c) => c.attributes('data-phrase-id')).slice(0, 3)).toEqual(['c', 'a', 'b'])
  })

  it('Delete asks, then deletes; a second confirm press while it runs deletes once', async () => {
    const { wrapper, lib } = await mountTab({ library: LIBRARY() })
    liveLibrary(lib)
    await rightClick(wrapper, card(wrapper, 'a'))
    await wrapper.find('.delete-phrase').trigger('click')
    const confirm = wrapper.find('.delete-phrase-confirm .confirm-panel')
    expect(confirm.text()).toContain(en.phrases.deleteMessage)
    const button = wrapper.findAll('.delete-phrase-confirm button').at(-1)
    await button.trigger('click')
    await button.trigger('click')
    await flushPromises()
    expect(fake.callsOf('delete_phrase')).toEqual([{ phrase_id: 'a' }])
    expect(wrapper.find('.delete-phrase-confirm').exists()).toBe(false)
    expect(card(wrapper, 'a').exists()).toBe(false)
  })

  it('Rename Group opens the group dialog; its save stores the group', async () => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    fake.on('update_group', () => null)
    await rightClick(wrapper, header(wrapper, 'g2'))
    await wrapper.find('.rename-group').trigger('click')
    const dialog = wrapper.findComponent({ name: 'GroupModal' })
    expect(dialog.props('group')).toMatchObject({ id: 'g2', name: 'Closing' })
    dialog.vm.$emit('save', { name: 'Farewell', color: '#00ff00', category_id: 'c1' })
    await flushPromises()
    expect(fake.callsOf('update_group')[0].group).toMatchObject({ id: 'g2', name: 'Farewell', category_id: 'c1' })
    expect(wrapper.findComponent({ name: 'GroupModal' }).exists()).toBe(false)
  })

  it('Delete Group asks and deletes; a failure says so', async () => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    fake.on('delete_group', () => { throw 'no rows returned' })
    await rightClick(wrapper, header(wrapper, 'g2'))
    await wrapper.find('.delete-group').trigger('click')
    await wrapper.findAll('.delete-group-confirm button').at(-1).trigger('click')
    await flushPromises()
    expect(fake.callsOf('delete_group')).toEqual([{ group_id: 'g2' }])
    expect(wrapper.emitted('show-error')[0][0]).toBe(en.groups.deleteFailed)
    expect(wrapper.find('.delete-group-confirm').exists()).toBe(false)
  })

  it('categories: add, rename and delete report with their texts', async () => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    fake.on('create_category', () => ({ id: 'c2', name: 'New' }))
    fake.on('update_category', () => null)
    fake.on('delete_category', () => null)
    await openBar(wrapper)
    await wrapper.find('.add-category-chip').trigger('click')
    wrapper.findComponent({ name: 'CategoryModal' }).vm.$emit('save', { name: 'New', color: '' })
    await flushPromises()
    expect(fake.callsOf('create_category')).toEqual([{ name: 'New', color: '' }])
    await openBar(wrapper)
    await rightClick(wrapper, wrapper.find('[data-category-id="c1"]'))
    await wrapper.find('.rename-category').trigger('click')
    expect(wrapper.findComponent({ name: 'CategoryModal' }).props('category')).toMatchObject({ id: 'c1' })
    wrapper.findComponent({ name: 'CategoryModal' }).vm.$emit('save', { name: 'Deals', color: '#123456' })
    await flushPromises()
    expect(fake.callsOf('update_category')[0].category).toMatchObject({ id: 'c1', name: 'Deals', color: '#123456' })
    await openBar(wrapper)
    await rightClick(wrapper, wrapper.find('[data-category-id="c1"]'))
    await wrapper.find('.delete-category').trigger('click')
    await wrapper.findAll('.delete-category-confirm button').at(-1).trigger('click')
    await flushPromises()
    expect(fake.callsOf('delete_category')).toEqual([{ category_id: 'c1' }])
    expect(wrapper.emitted('show-success').map(([text]) => text)).toEqual([
      'Category saved',
      'Category saved',
      'Category deleted',
    ])
  })

  it('categories: a failed save or deletion says which in words of its own', async () => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    fake.on('create_category', () => { throw 'disk full' })
    fake.on('delete_category', () => { throw 'disk full' })
    await openBar(wrapper)
    await wrapper.find('.add-category-chip').trigger('click')
    wrapper.findComponent({ name: 'CategoryModal' }).vm.$emit('save', { name: 'New', color: '' })
    await flushPromises()
    expect(wrapper.findComponent({ name: 'CategoryModal' }).exists()).toBe(true)
    await wrapper.findComponent({ name: 'CategoryModal' }).vm.$emit('close')
    await openBar(wrapper)
    await rightClick(wrapper, wrapper.find('[data-category-id="c1"]'))
    await wrapper.find('.delete-category').trigger('click')
    await wrapper.findAll('.delete-category-confirm button').at(-1).trigger('click')
    await flushPromises()
    expect(wrapper.emitted('show-error').map(([text]) => text)).toEqual([
      'Failed to save category',
      'Failed to delete category',
    ])
  })

  it('each change keeps its own busy flag: the end of one leaves another running one disabled', async () => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    const pending = {}
    const held = (name) => () => new Promise((resolve) => { pending[name] = resolve })
    fake.on('pin_phrase_to_top', held('pin'))
    fake.on('create_category', held('category'))
    await rightClick(wrapper, card(wrapper, 'a'))
    await wrapper.find('.pin-phrase').trigger('click')
    await flushPromises()
    await openBar(wrapper)
    await wrapper.find('.add-category-chip').trigger('click')
    const dialog = () => wrapper.findComponent({ name: 'CategoryModal' })
    dialog().vm.$emit('save', { name: 'New', color: '' })
    await flushPromises()
    expect(dialog().props('saving')).toBe(true)
    // The pin ends first: the category save still runs and its Save stays disabled.
    pending.pin(null)
    await flushPromises()
    expect(dialog().props('saving')).toBe(true)
    pending.category({ id: 'c2', name: 'New' })
    await flushPromises()
    expect(dialog().exists()).toBe(false)
  })

})

describe('batch selection', () => {
  async function selecting() {
    const mounted = await mountTab({ library: LIBRARY() })
    liveLibrary(mounted.lib)
    await rightClick(mounted.wrapper, header(mounted.wrapper, 'g1'))
    await mounted.wrapper.find('.select-phrases').trigger('click')
    return mounted
  }

  it('only the cards of the chosen group have boxes and lose their buttons', async () => {
    const { wrapper } = await selecting()
    expect(card(wrapper, 'a').find('.phrase-checkbox').exists()).toBe(true)
    expect(card(wrapper, 'a').find('.send-button').exists()).toBe(false)
    expect(card(wrapper, 'z').find('.phrase-checkbox').exists()).toBe(false)
    expect(card(wrapper, 'z').find('.send-button').exists()).toBe(true)
    expect(card(wrapper, 'a').attributes('data-has-context-menu')).toBe('false')
    expect(wrapper.find('.batch-delete').attributes('disabled')).toBeDefined()
  })

  it('a click ticks a card of the group; a card of another group cannot be ticked', async () => {
    const { wrapper } = await selecting()
    await card(wrapper, 'b').find('.card-body').trigger('click')
    await card(wrapper, 'z').find('.card-body').trigger('click')
    wrapper.vm.togglePhraseSelection('z')
    await flushPromises()
    expect([...wrapper.vm.selectedPhraseIds]).toEqual(['b'])
    expect(wrapper.find('.selection-label').text()).toBe('Selection Mode: 1 selected')
  })

  it('the header box: none, some (indeterminate), all, none', async () => {
    const { wrapper } = await selecting()
    const box = () => wrapper.find('[data-group-id="g1"] .group-checkbox').element
    expect([box().checked, box().indeterminate]).toEqual([false, false])
    await card(wrapper, 'a').find('.phrase-checkbox').trigger('change')
    expect([box().checked, box().indeterminate]).toEqual([false, true])
    await wrapper.find('[data-group-id="g1"] .group-checkbox').trigger('change')
    expect([...wrapper.vm.selectedPhraseIds].sort()).toEqual(['a', 'b', 'c'])
    expect([box().checked, box().indeterminate]).toEqual([true, false])
    await wrapper.find('[data-group-id="g1"] .group-checkbox').trigger('change')
    expect(wrapper.vm.selectedPhraseIds.size).toBe(0)
  })

  it('deletes the ticked phrases one after another and leaves selection mode', async () => {
    const { wrapper } = await selecting()
    await card(wrapper, 'c').find('.card-body').trigger('click')
    await card(wrapper, 'a').find('.card-body').trigger('click')
    await wrapper.find('.batch-delete').trigger('click')
    await wrapper.findAll('.batch-delete-confirm button').at(-1).trigger('click')
    await flushPromises()
    expect(fake.callsOf('delete_phrase')).toEqual([{ phrase_id: 'c' }, { phrase_id: 'a' }])
    expect(wrapper.emitted('show-success')[0][0]).toBe(en.groups.deleteSelectedSuccess)
    expect(wrapper.vm.selectionMode).toBe(false)
    expect(cards(wrapper).map((c) => c.attributes('data-phrase-id'))).toEqual(['b', 'z'])
  })

  it('stops at the first failure, keeps what was deleted and leaves selection mode', async () => {
    const { wrapper, lib } = await selecting()
    fake.on('delete_phrase', ({ phrase_id }) => {
      if (phrase_id === 'b') throw 'database is locked'
      lib.phrases = lib.phrases.filter((p) => p.id !== phrase_id)
      return null
    })
    for (const id of ['a', 'b', 'c']) await card(wrapper, id).find('.card-body').trigger('click')
    await wrapper.find('.batch-delete').trigger('click')
    await wrapper.findAll('.batch-delete-confirm button').at(-1).trigger('click')
    await flushPromises()
    expect(fake.callsOf('delete_phrase')).toEqual([{ phrase_id: 'a' }, { phrase_id: 'b' }])
    expect(wrapper.emitted('show-error')[0][0]).toBe(en.groups.deleteSelectedFailed)
    expect(wrapper.vm.selectionMode).toBe(false)
  })

  it('a phrase moved out of the group after it was ticked is not deleted', async () => {
    const { wrapper, store, lib } = await selecting()
    await card(wrapper, 'a').find('.card-body').trigger('click')
    await card(wrapper, 'b').find('.card-body').trigger('click')
    lib.phrases = lib.phrases.map((p) => (p.id === 'a' ? { ...p, group_id: 'g2' } : p))
    await store.loadPhrases()
    await flushPromises()
    await wrapper.find('.batch-delete').trigger('click')
    await wrapper.findAll('.batch-delete-confirm button').at(-1).trigger('click')
    await flushPromises()
    expect(fake.callsOf('delete_phrase')).toEqual([{ phrase_id: 'b' }])
  })

  it('cancelling the confirmation leaves selection mode with nothing ticked', async () => {
    const { wrapper } = await selecting()
    await card(wrapper, 'a').find('.card-body').trigger('click')
    await wrapper.find('.batch-delete').trigger('click')
    await wrapper.find('.batch-delete-confirm .confirm-cancel').trigger('click')
    expect(wrapper.vm.selectionMode).toBe(false)
    expect(wrapper.vm.selectedPhraseIds.size).toBe(0)
    expect(fake.callsOf('delete_phrase')).toEqual([])
  })

  it('in selection mode a card opens no menu and a double click sends nothing', async () => {
    const { wrapper, store } = await selecting()
    store.attachedApp = { hwnd: 5, title: 'Chat' }
    fake.on('send_text_to_window', () => null)
    await rightClick(wrapper, card(wrapper, 'a'))
    expect(wrapper.find('.phrase-menu').exists()).toBe(false)
    await card(wrapper, 'a').find('.card-body').trigger('click')
    await card(wrapper, 'a').find('.card-body').trigger('click')
    await card(wrapper, 'a').find('.card-body').trigger('dblclick')
    await flushPromises()
    expect(fake.callsOf('send_text_to_window')).toEqual([])
    expect(wrapper.vm.selectedPhraseIds.size).toBe(0)
  })
})
