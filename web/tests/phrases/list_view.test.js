// The phrase list's sections and filters: which groups a category shows,
// search mode, the category choice and its restoration, open and closed
// groups, the header.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { fake } from '../support/fake_native.js'
import { cards, en, group, mountTab, phrase, quietConsole, sectionNames } from './list_support.js'
import { landingCategory } from '../../phrases/phraseList.js'
import { useImportStore } from '../../settings/importStore.js'

vi.mock('../../shell/services/tokens.js', async () => (await import('../shell/store_helpers.js')).tokensModule)
vi.mock('../../shell/services/api.js', async () => (await import('../shell/store_helpers.js')).apiModule)
vi.mock('../../shell/services/globalShortcut.js', async () => (await import('../shell/store_helpers.js')).shortcutModule)
vi.mock('../../shell/services/update.js', async () => (await import('../shell/store_helpers.js')).updateModule)

const LIBRARY = () => ({
  categories: [{ id: 'c1', name: 'Sales', color: '#ff0000' }, { id: 'c2', name: 'Care', color: '' }],
  groups: [
    group('g1', { name: 'Greetings', sort_order: 2 }),
    group('g2', { name: 'Closing', sort_order: 1 }),
    group('g3', { name: 'Offers', category_id: 'c1' }),
  ],
  phrases: [
    phrase('p1', { text: 'Hello there', group_id: 'g1' }),
    phrase('p2', { text: 'Bye', group_id: 'g2' }),
    phrase('p3', { text: 'Ten percent off', group_id: 'g3' }),
  ],
})

beforeEach(quietConsole)
afterEach(() => {
  document.body.innerHTML = ''
  vi.restoreAllMocks()
})

describe('sections', () => {
  it('shows the groups without a category by sort order, each with its phrases', async () => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    expect(sectionNames(wrapper)).toEqual(['Closing (1)', 'Greetings (1)'])
    expect(cards(wrapper).map((c) => c.find('.text-line').text())).toEqual(['Bye', 'Hello there'])
  })

  it('a chosen category shows its groups, and the choice is stored', async () => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    await wrapper.find('.category-header').trigger('click')
    const chip = wrapper.find('[data-category-id="c1"]')
    await chip.trigger('click')
    expect(sectionNames(wrapper)).toEqual(['Offers (1)'])
    expect(localStorage.getItem('selected_category')).toBe('c1')
    expect(wrapper.find('.category-chips').exists()).toBe(false)
    expect(wrapper.find('.category-count').text()).toBe('(3) - Sales')
  })

  it('the chosen chip takes its category colour', async () => {
    localStorage.setItem('selected_category', 'c1')
    const { wrapper } = await mountTab({ library: LIBRARY() })
    await wrapper.find('.category-header').trigger('click')
    expect(wrapper.find('[data-category-id="c1"]').attributes('style')).toContain('background-color: rgb(255, 0, 0)')
  })

  it('an empty category reads the empty-state text; an empty group keeps its section', async () => {
    const lib = LIBRARY()
    lib.groups.push(group('g4', { name: 'Empty', category_id: 'c2' }))
    localStorage.setItem('selected_category', 'c2')
    const { wrapper, store, lib: answered } = await mountTab({ library: lib })
    expect(sectionNames(wrapper)).toEqual(['Empty (0)'])
    answered.groups = answered.groups.filter((g) => g.id !== 'g4')
    await store.loadGroups()
    await flushPromises()
    expect(wrapper.find('.empty-state').text()).toBe(en.phrases.noPhrases)
  })
})

describe('category choice at start', () => {
  it.each([
    ['absent', null, null],
    ['"null"', 'null', null],
    ['a known category', 'c1', 'c1'],
    ['an unknown id', 'gone', null],
  ])('stored %s gives %s', async (_, stored, expected) => {
    if (stored !== null) localStorage.setItem('selected_category', stored)
    const { wrapper } = await mountTab({ library: LIBRARY() })
    expect(wrapper.vm.selectedCategoryId).toBe(expected)
    expect(localStorage.getItem('selected_category')).toBe(stored)
  })

  it('waits for the categories when the view is mounted before they are loaded', async () => {
    localStorage.setItem('selected_category', 'c1')
    const { wrapper, store } = await mountTab({ library: LIBRARY(), load: false })
    expect(wrapper.vm.selectedCategoryId).toBe(null)
    await Promise.all([store.loadCategories(), store.loadGroups(), store.loadPhrases()])
    await flushPromises()
    expect(wrapper.vm.selectedCategoryId).toBe('c1')
    expect(sectionNames(wrapper)).toEqual(['Offers (1)'])
  })

  it('a choice made before the categories arrive is kept', async () => {
    localStorage.setItem('selected_category', 'c1')
    const { wrapper, store } = await mountTab({ library: LIBRARY(), load: false })
    await wrapper.find('.category-header').trigger('click')
    await wrapper.find('.default-chip').trigger('click')
    await store.loadCategories()
    await flushPromises()
    expect(wrapper.vm.selectedCategoryId).toBe(null)
  })
})

describe('category choice when the lists are loaded again', () => {
  // The guest's library and an account's: each has a category of its own and
  // one group without a category.
  const GUEST = () => ({
    categories: [{ id: 'c1', name: 'Sales', color: '' }],
    groups: [group('g1', { name: 'Greetings' }), group('g3', { name: 'Offers', category_id: 'c1' })],
    phrases: [phrase('p1', { text: 'Hello there', group_id: 'g1' }), phrase('p3', { text: 'Ten percent off', group_id: 'g3' })],
  })
  const ACCOUNT_LIB = () => ({
    categories: [{ id: 'c9', name: 'Support', color: '' }],
    groups: [group('g7', { name: 'Welcome', user_id: 'u-1' }), group('g8', { name: 'Refunds', category_id: 'c9' })],
    phrases: [phrase('p7', { text: 'Welcome back', group_id: 'g7', user_id: 'u-1' })],
  })
  const ACCOUNT = { id: 'u-1', email: 'ann@example.com', display_name: 'Ann', avatar_url: null, provider: 'email' }

  // The timed sync and the docking poll that these paths start never tick here.
  beforeEach(() => vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] }))
  afterEach(() => vi.useRealTimers())

  // The fake answers the library of whoever is asked for: the account's with
  // its id, the guest's without. `libs` may be changed by a case.
  function answerByUser(libs) {
    const of = (args) => (args.user_id === ACCOUNT.id ? libs.account : libs.guest)
    fake.on('get_all_categories', (args) => of(args).categories)
    fake.on('get_all_groups', (args) => of(args).groups)
    fake.on('get_all_phrases', (args) => of(args).phrases)
    fake.on('get_phrases_by_group', (args) => of(args).phrases.filter((p) => p.group_id === args.group_id))
    fake.on('create_or_update_user', null)
    fake.on('sync_data', { success: true })
  }

  async function chosen(wrapper, store, id) {
    await wrapper.find('.category-header').trigger('click')
    await wrapper.find(`[data-category-id="${id}"]`).trigger('click')
    expect(store.categories.some((c) => c.id === id)).toBe(true)
    expect(wrapper.vm.selectedCategoryId).toBe(id)
  }

  it.each([
    ['a sign-in', 'guest', 'c1', (store) => store.setUser(ACCOUNT), 'Welcome (1)'],
    ['a sign-out', 'account', 'c9', (store) => store.logout(), 'Greetings (1)'],
    ['a sync that removed the category', 'guest', 'c1', (store, libs) => {
      libs.guest = { ...GUEST(), categories: [], groups: [group('g1', { name: 'Greetings' })] }
      return store.syncData('https://cloud.test/api', null)
    }, 'Greetings (1)'],
    ['a cleared library (start-up runs again)', 'guest', 'c1', (store, libs) => {
      libs.guest = { categories: [], groups: [group('g2', { name: 'Guide' })], phrases: [] }
      return store.init()
    }, 'Guide (0)'],
    ['an import that replaced the library', 'guest', 'c1', (store, libs) => {
      libs.guest = { categories: [{ id: 'c5', name: 'Imported' }], groups: [group('g5', { name: 'Loaded' })], phrases: [] }
      return Promise.all([store.loadCategories(), store.loadGroups(), store.loadPhrases()])
    }, 'Loaded (0)'],
    ['the deletion of the chosen category', 'guest', 'c1', (store, libs) => {
      libs.guest = { ...GUEST(), categories: [], groups: [group('g1', { name: 'Greetings' })] }
      fake.on('delete_category', null)
      return store.deleteCategory('c1')
    }, 'Greetings (1)'],
  ])('after %s the default category is chosen again', async (_, who, category, reload, section) => {
    const libs = { guest: GUEST(), account: ACCOUNT_LIB() }
    if (who === 'account') localStorage.setItem('user', JSON.stringify(ACCOUNT))
    const { wrapper, store } = await mountTab({ beforeLoad: (s) => { answerByUser(libs); s.loadUser() } })
    await chosen(wrapper, store, category)
    await reload(store, libs)
    await flushPromises()
    expect(wrapper.vm.selectedCategoryId).toBe(null)
    expect(wrapper.find('.category-count').text()).toBe(`(${store.categories.length + 1}) - ${en.categories.default}`)
    expect(sectionNames(wrapper)[0]).toBe(section)
    // The stored choice is left as it was, as at start.
    expect(localStorage.getItem('selected_category')).toBe(category)
  })

  it('a phrase added after a sign-in shows at once', async () => {
    const libs = { guest: GUEST(), account: ACCOUNT_LIB() }
    const { wrapper, store } = await mountTab({ beforeLoad: () => answerByUser(libs) })
    await chosen(wrapper, store, 'c1')
    await store.setUser(ACCOUNT)
    fake.on('create_phrase', (args) => {
      const added = phrase('p8', { text: args.text, group_id: args.group_id, user_id: 'u-1' })
      libs.account.phrases.push(added)
      return added
    })
    await store.addPhrase({ text: 'Just added', group_id: 'g7' })
    await flushPromises()
    expect(cards(wrapper).map((c) => c.find('.text-line').text())).toContain('Just added')
  })

  it('a reload that still holds the chosen category keeps it', async () => {
    const libs = { guest: GUEST(), account: ACCOUNT_LIB() }
    const { wrapper, store } = await mountTab({ beforeLoad: () => answerByUser(libs) })
    await chosen(wrapper, store, 'c1')
    await store.syncData('https://cloud.test/api', null)
    await flushPromises()
    expect(wrapper.vm.selectedCategoryId).toBe('c1')
    expect(sectionNames(wrapper)).toEqual(['Offers (1)'])
  })
})

describe('after an import', () => {
  const groups = [group('g1'), group('g3', { category_id: 'c1' }), group('g4', { category_id: 'c2' }),
    group('g5', { category_id: 'c2' })]
  const categories = [{ id: 'c1', name: 'Sales' }, { id: 'c2', name: 'Care' }]
  it.each([
    ['into the chosen category: stays', ['g3'], 'c1', undefined],
    ['into the default chip, chosen: stays', ['g1', 'g4'], null, undefined],
    ['into other categories: the first of them in chip order', ['g5', 'g4', 'g3'], null, 'c1'],
    ['into groups without category: the default chip', ['g4', 'g1'], 'c1', null],
    ['into a group no chip shows: stays', ['gone'], 'c2', undefined],
    ['nothing placed: stays', [], 'c2', undefined],
  ])('%s', (_, placed, chosen, target) => {
    expect(landingCategory(placed, groups, categories, chosen)).toBe(target)
  })

  // An import that put every phrase into other categories: the list shown
  // next turns to the first category that holds them, once.
  it('the list shown next turns to the category that received the phrases, once', async () => {
    const { wrapper } = await mountTab({ library: LIBRARY(), beforeLoad: () => {
      useImportStore().placed = { groupIds: ['g3'] }
    } })
    expect(sectionNames(wrapper)).toEqual(['Offers (1)'])
    expect(localStorage.getItem('selected_category')).toBe('c1')
    expect(useImportStore().placed).toBeNull()
  })

  it('an empty list does not invite typing phrases while an import runs', async () => {
    const { wrapper } = await mountTab({ library: { categories: [], groups: [], phrases: [] } })
    useImportStore().isImporting = true
    await flushPromises()
    expect(wrapper.find('.empty-state').text()).toBe(en.phrases.noPhrasesWhileImporting)
    useImportStore().isImporting = false
    await flushPromises()
    expect(wrapper.find('.empty-state').text()).toBe(en.phrases.noPhrases)
  })
})

describe('the category list closes by its toggle or a choice only', () => {
  const click = (element) => {
    element.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))
    element.dispatchEvent(new MouseEvent('click', { bubbles: true }))
  }

  it.each([
    ['the search box', '.search-input'],
    ['a group header', '.group-header'],
    ['the list itself', '.category-chips'],
  ])('a click on %s keeps it open', async (_, selector) => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    await wrapper.find('.category-header').trigger('click')
    await new Promise((resolve) => setTimeout(resolve, 0))
    click(wrapper.find(selector).element)
    await flushPromises()
    expect(wrapper.find('.category-chips').exists()).toBe(true)
  })

  it('a new category saved from its dialog shows in the open list', async () => {
    const { wrapper, lib } = await mountTab({ library: LIBRARY() })
    await wrapper.find('.category-header').trigger('click')
    await wrapper.find('.add-category-chip').trigger('click')
    await new Promise((resolve) => setTimeout(resolve, 0))
    fake.on('create_category', ({ name }) => {
      lib.categories.push({ id: 'c3', name, color: '' })
      return lib.categories.at(-1)
    })
    click(document.querySelector('.category-modal button.btn-primary') ?? document.body)
    wrapper.findComponent({ name: 'CategoryModal' }).vm.$emit('save', { name: 'New', color: '' })
    await flushPromises()
    expect(wrapper.find('.category-chips').exists()).toBe(true)
    expect(wrapper.find('[data-category-id="c3"]').exists()).toBe(true)
  })

  it('the toggle and a choice close it', async () => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    await wrapper.find('.category-header').trigger('click')
    await wrapper.find('.category-header').trigger('click')
    expect(wrapper.find('.category-chips').exists()).toBe(false)
    await wrapper.find('.category-header').trigger('click')
    await wrapper.find('.default-chip').trigger('click')
    expect(wrapper.find('.category-chips').exists()).toBe(false)
  })
})

describe('search', () => {
  it('sends the trimmed text and lists results by group, those without a group first', async () => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    fake.on('search_phrases', () => [
      phrase('p3', { text: 'Ten percent off', group_id: 'g3' }),
      phrase('px', { text: 'loose', group_id: '' }),
      phrase('p1', { text: 'Hello there', group_id: 'g1' }),
    ])
    await wrapper.find('.search-input').setValue('  te  ')
    await flushPromises()
    expect(fake.callsOf('search_phrases')).toEqual([{ query: 'te' }])
    expect(sectionNames(wrapper)).toEqual(['Default (1)', 'Greetings (1)', 'Offers (1)'])
    expect(wrapper.find('.search-banner').text()).toContain('(3 results)')
    expect(wrapper.find('.category-bar').isVisible()).toBe(false)
  })

  it('one result is counted in the singular', async () => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    fake.on('search_phrases', () => [phrase('p1', { text: 'Hello there', group_id: 'g1' })])
    await wrapper.find('.search-input').setValue('hello')
    await flushPromises()
    expect(wrapper.find('.search-banner').text()).toContain('(1 result)')
  })

  it('blanks only: search mode with no request and no results', async () => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    await wrapper.find('.search-input').setValue('   ')
    await flushPromises()
    expect(fake.callsOf('search_phrases')).toEqual([])
    expect(wrapper.find('.search-banner').text()).toContain('(0 results)')
    expect(wrapper.find('.empty-state').text()).toBe(en.phrases.noResults)
    expect(wrapper.find('.clear-search').exists()).toBe(true)
  })

  it('"%" is handed over as typed', async () => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    fake.on('search_phrases', () => [])
    await wrapper.find('.search-input').setValue('50%')
    await flushPromises()
    expect(fake.callsOf('search_phrases')).toEqual([{ query: '50%' }])
  })

  it('an answer to an older text is dropped', async () => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    let release
    fake.on('search_phrases', ({ query }) =>
      query === 'a' ? new Promise((r) => { release = () => r([phrase('p1')]) }) : [phrase('p2', { group_id: 'g2' })])
    await wrapper.find('.search-input').setValue('a')
    await wrapper.find('.search-input').setValue('b')
    await flushPromises()
    release()
    await flushPromises()
    expect(wrapper.vm.searchResults.map((p) => p.id)).toEqual(['p2'])
  })

  it('results are fetched again after the library changes', async () => {
    const { wrapper, store, lib } = await mountTab({ library: LIBRARY() })
    let results = [phrase('p1', { text: 'Hello there' }), phrase('p2', { text: 'Bye', group_id: 'g2' })]
    fake.on('search_phrases', () => results)
    await wrapper.find('.search-input').setValue('e')
    await flushPromises()
    expect(cards(wrapper)).toHaveLength(2)
    fake.on('delete_phrase', () => null)
    lib.phrases = lib.phrases.filter((p) => p.id !== 'p1')
    results = results.filter((p) => p.id !== 'p1')
    await store.deletePhrase('p1')
    await flushPromises()
    expect(fake.callsOf('search_phrases')).toHaveLength(2)
    expect(cards(wrapper).map((c) => c.find('.text-line').text())).toEqual(['Bye'])
  })

  it('an answer with the same phrases, one of them changed, is drawn', async () => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    let text = 'Hello there'
    fake.on('search_phrases', () => [phrase('p1', { text, group_id: 'g1' }), phrase('p2', { text: 'Bye', group_id: 'g2' })])
    await wrapper.find('.search-input').setValue('e')
    await flushPromises()
    text = 'Hello again'
    await wrapper.find('.search-input').setValue('e ')
    await flushPromises()
    expect(cards(wrapper).map((c) => c.find('.text-line').text())).toEqual(['Bye', 'Hello again'])
  })

  it('clearing the search brings back the category bar', async () => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    fake.on('search_phrases', () => [])
    await wrapper.find('.search-input').setValue('x')
    await wrapper.find('.clear-search').trigger('click')
    expect(wrapper.vm.searchQuery).toBe('')
    expect(wrapper.find('.category-bar').isVisible()).toBe(true)
  })

  // The button goes away with the text it clears: a focus on it would fall to
  // the page. A press on it leaves the focus where it is.
  it.each([
    ['the box', (wrapper) => wrapper.find('.search-input').element],
    ['the clear button (a keyboard clear)', (wrapper) => wrapper.find('.clear-search').element],
    ['a card', (wrapper) => wrapper.find('.section-list .phrase-card button').element],
  ])('after the clear with the focus on %s, the focus is in the search box', async (_, focused) => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    fake.on('search_phrases', () => [])
    await wrapper.find('.search-input').setValue('x')
    await flushPromises()
    focused(wrapper).focus()
    const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true })
    wrapper.find('.clear-search').element.dispatchEvent(press)
    expect(press.defaultPrevented).toBe(true)
    await wrapper.find('.clear-search').trigger('click')
    expect(wrapper.find('.clear-search').exists()).toBe(false)
    expect(document.activeElement).toBe(wrapper.find('.search-input').element)
  })
})

describe('the whole list under the results', () => {
  // The focus coming into the covered list, as Tab or Shift+Tab brings it, from `from`.
  const focusInto = (wrapper, from) => {
    const target = wrapper.find('.section-list .phrase-card button').element
    target.focus()
    target.dispatchEvent(new FocusEvent('focusin', { bubbles: true, relatedTarget: from }))
    return document.activeElement
  }
  const results = [phrase('p1', { text: 'Hello there', group_id: 'g1' }), phrase('p2', { text: 'Bye', group_id: 'g2' })]

  it('is hidden from screen readers while the results show, and not after the clear, when the layer is', async () => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    const whole = wrapper.find('.section-list')
    expect(whole.attributes('aria-hidden')).toBeUndefined()
    fake.on('search_phrases', () => results)
    await wrapper.find('.search-input').setValue('e')
    await flushPromises()
    const layer = wrapper.find('.result-layer')
    expect(whole.attributes('aria-hidden')).toBe('true')
    expect(layer.attributes('aria-hidden')).toBeUndefined()
    await wrapper.find('.clear-search').trigger('click')
    await flushPromises()
    expect(whole.attributes('aria-hidden')).toBeUndefined()
    // The layer, out of the window with its last results, is kept from both.
    expect(layer.attributes('aria-hidden')).toBe('true')
    expect(layer.findAll('.phrase-card')).toHaveLength(2)
    // Nothing stops the focus in the list shown again; Tab past its end skips the layer.
    const card = whole.find('.phrase-card button').element
    expect(focusInto(wrapper, wrapper.find('.search-input').element)).toBe(card)
    const kept = layer.find('.phrase-card button').element
    kept.focus()
    kept.dispatchEvent(new FocusEvent('focusin', { bubbles: true, relatedTarget: whole.findAll('button').at(-1).element }))
    expect(document.activeElement).toBe(wrapper.find('.giphy-button').element)
    wrapper.unmount()
  })

  it('comes with the search\'s first answer, keeping its cards until then; the same answer again draws nothing anew', async () => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    let answer
    fake.on('search_phrases', () => new Promise((resolve) => (answer = resolve)))
    await wrapper.find('.search-input').setValue('e')
    await flushPromises()
    // Asked, not answered: the whole list is still the one shown.
    expect(wrapper.find('.section-list').attributes('aria-hidden')).toBeUndefined()
    expect(wrapper.find('.result-layer').attributes('aria-hidden')).toBe('true')
    answer(results)
    await flushPromises()
    expect(wrapper.find('.section-list').attributes('aria-hidden')).toBe('true')
    const cards = wrapper.findAll('.result-layer .phrase-card').map((c) => c.element)
    expect(cards).toHaveLength(2)
    await wrapper.find('.clear-search').trigger('click')
    await flushPromises()
    await wrapper.find('.search-input').setValue('e')
    await flushPromises()
    expect(wrapper.find('.result-layer').attributes('aria-hidden')).toBe('true')
    expect(wrapper.findAll('.result-layer .phrase-card').map((c) => c.element)).toEqual(cards)
    answer(results.map((p) => ({ ...p })))
    await flushPromises()
    expect(wrapper.find('.result-layer').attributes('aria-hidden')).toBeUndefined()
    // The very elements of the first answer's cards.
    const shown = wrapper.findAll('.result-layer .phrase-card').map((c) => c.element)
    expect(shown).toHaveLength(2)
    shown.forEach((card, i) => expect(card).toBe(cards[i]))
    wrapper.unmount()
  })

  it.each([
    // [case, results, where the focus comes from, where it goes]
    ['Tab from the search box goes to the first result', results, '.search-input', '.result-layer .group-header'],
    ['Shift+Tab from the first result goes back to the toolbar', results, '.result-layer .group-header', '.sort-toggle'],
    ['Tab with no results goes past the layer', [], '.sort-toggle', '.giphy-button'],
    ['a focus from nowhere goes forward', results, null, '.result-layer .group-header'],
  ])('%s, never into the covered list', async (_, answer, from, to) => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    fake.on('search_phrases', () => answer)
    await wrapper.find('.search-input').setValue('e')
    await flushPromises()
    const focused = focusInto(wrapper, from && wrapper.find(from).element)
    expect(focused).toBe(wrapper.find(to).element)
    wrapper.unmount()
  })
})

describe('open and closed groups', () => {
  it('every group starts open; a toggle closes one; collapse-all closes every group', async () => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    expect(cards(wrapper)).toHaveLength(2)
    await wrapper.findAll('.group-header')[0].trigger('click')
    expect(cards(wrapper)).toHaveLength(1)
    const toggle = wrapper.find('.toggle-all')
    expect(toggle.text()).toBe(en.phrases.toolbar.collapseAll)
    await toggle.trigger('click')
    expect(cards(wrapper)).toHaveLength(0)
    expect(toggle.text()).toBe(en.phrases.toolbar.expandAll)
    await toggle.trigger('click')
    expect(cards(wrapper)).toHaveLength(2)
  })

  it('a group the user closed stays closed across reloads; a new group starts open', async () => {
    const { wrapper, store, lib } = await mountTab({ library: LIBRARY() })
    await wrapper.findAll('.group-header')[0].trigger('click')
    lib.groups = [...lib.groups, group('g5', { name: 'Later', sort_order: 3 })]
    lib.phrases = [...lib.phrases, phrase('p5', { group_id: 'g5' })]
    await store.loadGroups()
    await store.loadPhrases()
    await flushPromises()
    expect(wrapper.vm.expandedGroups).toMatchObject({ g2: false, g5: true })
  })
})

describe('header', () => {
  it('signed out: the guest name and the sign-in button, which opens the sign-in dialog', async () => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    expect(wrapper.find('.user-name').text()).toBe(en.user.guest)
    expect(wrapper.find('.user-email').exists()).toBe(false)
    await wrapper.find('.login-button').trigger('click')
    expect(wrapper.find('.stub-LoginModal').exists()).toBe(true)
  })

  it('a Google sign-in names the account in the toast; an e-mail sign-in shows none here', async () => {
    const { wrapper } = await mountTab({ library: LIBRARY() })
    const user = { id: 'u1', email: 'ann@example.com', display_name: 'Ann', avatar_url: '', provider: 'google' }
    for (const provider of ['google', 'email']) {
      await wrapper.find('.login-button').trigger('click')
      wrapper.findComponent({ name: 'LoginModal' }).vm.$emit('login-success', { ...user, provider })
      await flushPromises()
      expect(wrapper.find('.stub-LoginModal').exists()).toBe(false)
    }
    expect(wrapper.emitted('show-success')).toEqual([['Signed in with Google as ann@example.com']])
  })

  it('signed in: name, e-mail, avatar that hides when it fails; sign-out asks first', async () => {
    const { wrapper, store } = await mountTab({ library: LIBRARY() })
    await store.setUser({ id: 'u1', email: 'ann@example.com', display_name: 'Ann', avatar_url: 'https://x.test/a.png', provider: 'email' })
    await flushPromises()
    expect(wrapper.find('.user-name').text()).toBe('Ann')
    expect(wrapper.find('.user-email').text()).toBe('ann@example.com')
    await wrapper.find('.avatar-block img').trigger('error')
    expect(wrapper.find('.avatar-block').attributes('style')).toContain('display: none')
    await wrapper.find('.logout-button').trigger('click')
    expect(wrapper.find('.confirm-panel').text()).toContain(en.user.logoutMessage)
  })

  it('a failed avatar hides only that address: the next user\'s avatar shows', async () => {
    const { wrapper, store } = await mountTab({ library: LIBRARY() })
    const user = (id, avatar_url) => ({ id, email: `${id}@example.com`, display_name: id, avatar_url, provider: 'email' })
    const hidden = () => (wrapper.find('.avatar-block').attributes('style') ?? '').includes('display: none')
    await store.setUser(user('ann', 'https://x.test/ann.png'))
    await flushPromises()
    await wrapper.find('.avatar-block img').trigger('error')
    expect(hidden()).toBe(true)
    await store.logout()
    await store.setUser(user('bob', 'https://x.test/bob.png'))
    await flushPromises()
    expect(wrapper.find('.avatar-block img').attributes('src')).toBe('https://x.test/bob.png')
    expect(hidden()).toBe(false)
    await store.setUser(user('ann', 'https://x.test/ann.png'))
    await flushPromises()
    expect(hidden()).toBe(true)
  })
})
