// Large lists: which cards are drawn and what stands in for the others.
import { describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { fake } from '../support/fake_native.js'
import { cards, group, mountTab, phrase, sectionNames } from './list_support.js'
import { CHUNK, FIRST_FRAME_CARDS, cardOffsets, chunkRows, estimateCardHeight, firstFrameRows, visibleRange } from '../../phrases/useCardWindow.js'

vi.mock('../../shell/services/tokens.js', async () => (await import('../shell/store_helpers.js')).tokensModule)
vi.mock('../../shell/services/api.js', async () => (await import('../shell/store_helpers.js')).apiModule)
vi.mock('../../shell/services/globalShortcut.js', async () => (await import('../shell/store_helpers.js')).shortcutModule)
vi.mock('../../shell/services/update.js', async () => (await import('../shell/store_helpers.js')).updateModule)

const plain = (id) => ({ id, text: `text ${id}` })

describe('card heights and offsets', () => {
  it.each([
    ['text only', { text: 'Hi' }, 46],
    ['a title', { text: 'Hi', title: 'T' }, 62],
    ['a hotkey and an attachment', { text: 'Hi\nfile:///a.png', hotkey: 'Ctrl+1' }, 96],
    // As PhraseCard draws them: the hotkey badge's border makes its row 2 px
    // taller than a title's; the chip row adds to the text, not to the buttons'
    // height; a text of attachments only draws no text line.
    ['a hotkey', { text: 'Hi', hotkey: 'Ctrl+1' }, 64],
    ['a title and a hotkey', { text: 'Hi', title: 'T', hotkey: 'Ctrl+1' }, 64],
    ['an attachment', { text: 'Hi\nfile:///a.png' }, 70],
    ['attachments only', { text: 'file:///a.png\nfile:///b.pdf' }, 50],
    ['a title and an attachment', { text: 'Hi\nfile:///a.png', title: 'T' }, 94],
    ['"file://" inside a line is text', { text: 'see file://x' }, 46],
  ])('%s', (_, phrase, height) => {
    expect(estimateCardHeight(phrase)).toBe(height)
  })

  it('offsets add each card and the gap after it', () => {
    expect(cardOffsets([plain('a'), { text: 'b', title: 'T' }, plain('c')])).toEqual([0, 50, 116, 166])
  })

  it('offsets take the heights they are given, a card drawn taller than estimated among them', () => {
    const drawn = { b: 154 }
    const heightOf = (p) => drawn[p.id] ?? estimateCardHeight(p)
    expect(cardOffsets([plain('a'), plain('b'), plain('c')], heightOf)).toEqual([0, 50, 208, 258])
  })
})

describe('visible range', () => {
  const offsets = cardOffsets(Array.from({ length: 100 }, (_, i) => plain(String(i))))

  it.each([
    // [from, to] relative to the list -> first and last index
    [[0, 100], [0, 1]],
    [[120, 260], [2, 5]],
    [[-500, 10], [0, 0]],
    [[4900, 99999], [98, 99]],
    [[6000, 7000], null],
    [[-300, -10], null],
  ])('%j gives %j', ([from, to], expected) => {
    expect(visibleRange(offsets, from, to)).toEqual(expected)
  })
})

describe('rows outside sort mode', () => {
  const phrases = Array.from({ length: CHUNK * 3 + 7 }, (_, i) => plain(`p${i}`))
  const offsets = cardOffsets(phrases)

  it('blocks far from view stand in for their cards with their height; the order is kept', () => {
    const rows = chunkRows('g', phrases, offsets, [CHUNK + 3, CHUNK + 10])
    expect(rows[0]).toEqual({ id: 'chunk:g:0', placeholder: true, height: CHUNK * 50 - 4 })
    expect(rows.slice(1, 1 + CHUNK).map((r) => r.id)).toEqual(phrases.slice(CHUNK, 2 * CHUNK).map((p) => p.id))
    expect(rows.slice(1 + CHUNK).map((r) => r.id)).toEqual([`chunk:g:${2 * CHUNK}`, `chunk:g:${3 * CHUNK}`])
    expect(rows.at(-1).height).toBe(7 * 50 - 4)
  })

  it('no range: every block is stood in for', () => {
    expect(chunkRows('g', phrases, offsets, undefined).every((r) => r.placeholder)).toBe(true)
  })
})

describe("a small library's first frame", () => {
  const list = (group, n) => ({ groupId: group, phrases: Array.from({ length: n }, (_, i) => plain(`${group}${i}`)) })
  const ids = (rows) => rows.map((r) => (r.placeholder ? `[${r.height}]` : r.id))

  it.each([
    // [lists, expanded, budget] -> the rows of each list
    ['the budget runs across lists in order', [['a', 3], ['b', 4]], ['a', 'b'], 5,
      { a: ['a0', 'a1', 'a2'], b: ['b0', 'b1', '[96]'] }],
    ['a collapsed list takes none of it', [['a', 3], ['b', 2]], ['b'], 1,
      { a: ['a0', 'a1', 'a2'], b: ['b0', '[46]'] }],
    ['spent budget: one block per list', [['a', 2], ['b', 3]], ['a', 'b'], 2,
      { a: ['a0', 'a1'], b: ['[146]'] }],
    ['all within the budget: every card', [['a', 2]], ['a'], 16, { a: ['a0', 'a1'] }],
  ])('%s', (_, lists, expanded, budget, expected) => {
    const open = Object.fromEntries(expanded.map((g) => [g, true]))
    const rows = firstFrameRows(lists.map(([g, n]) => list(g, n)), open, budget)
    expect(Object.fromEntries([...rows].map(([g, r]) => [g, ids(r)]))).toEqual(expected)
  })
})

describe('the list view at start', () => {
  const frameDrawn = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)))

  it.each([
    // [phrases, cards drawn after the first frame]
    ['a small library: every card', 30, 30],
    ['a large library: the cards near view, a block of CHUNK at a time', 200, CHUNK],
  ])('%s', async (_, count, after) => {
    const phrases = Array.from({ length: count }, (_, i) => phrase(`p${i}`, { sort_order: i }))
    const { wrapper } = await mountTab({ library: { phrases, groups: [group('g1')] } })
    expect(cards(wrapper)).toHaveLength(FIRST_FRAME_CARDS)
    const block = wrapper.find('.phrase-item:not(:has(.phrase-card))')
    expect(block.attributes('style')).toContain(`height: ${(count - FIRST_FRAME_CARDS) * 50 - 4}px`)
    await frameDrawn()
    await wrapper.vm.$nextTick()
    expect(cards(wrapper).map((c) => c.attributes('data-phrase-id'))).toEqual(phrases.slice(0, after).map((p) => p.id))
    wrapper.unmount()
  })
})

describe('a search and its clear leave the whole list as it was drawn', () => {
  const frameDrawn = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)))
  // Each component instance of the whole list has its own uid.
  const sectionsOf = (wrapper) => wrapper.find('.section-list').findAllComponents({ name: 'GroupSection' }).map((s) => s.vm.$.uid)
  const drawnCards = (wrapper) => cards(wrapper).map((c) => c.element)

  it.each([
    ['a small library', 30],
    ['a large library, drawn in part', 200],
  ])('%s: the same sections and card elements come back; an answer equal to the one shown changes nothing', async (_, count) => {
    const phrases = Array.from({ length: count }, (_, i) => phrase(`p${i}`, { sort_order: i, group_id: `g${i % 2}` }))
    const { wrapper } = await mountTab({ library: { phrases, groups: [group('g0', { sort_order: 0 }), group('g1', { sort_order: 1 })] } })
    await frameDrawn()
    await flushPromises()
    const sections = sectionsOf(wrapper)
    const drawn = drawnCards(wrapper)
    expect(sections).toHaveLength(2)
    expect(drawn.length).toBeGreaterThan(0)

    // Each answer a fresh copy of the same results, as the native side gives.
    fake.on('search_phrases', () => phrases.filter((p) => p.id.endsWith('7')).map((p) => ({ ...p })))
    await wrapper.find('.search-input').setValue('7')
    await frameDrawn()
    await flushPromises()
    const results = cards(wrapper).map((c) => c.attributes('data-phrase-id'))
    expect(results).toEqual(expect.arrayContaining(['p7']))
    expect(results.every((id) => id.endsWith('7'))).toBe(true)
    // The results on screen stay the ones drawn: nothing depends on a new list.
    const shown = wrapper.vm.searchResults
    await wrapper.find('.search-input').setValue('7 ')
    await frameDrawn()
    await flushPromises()
    expect(fake.callsOf('search_phrases')).toHaveLength(2)
    expect(wrapper.vm.searchResults).toBe(shown)

    await wrapper.find('.clear-search').trigger('click')
    await frameDrawn()
    await flushPromises()
    expect(sectionsOf(wrapper)).toEqual(sections)
    const again = drawnCards(wrapper)
    expect(again).toHaveLength(drawn.length)
    again.forEach((card, i) => expect(card).toBe(drawn[i]))
    wrapper.unmount()
  })
})

describe('the first groups before the whole library', () => {
  const frameDrawn = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)))
  const groups = ['ga', 'gb', 'gc'].map((id, i) => group(id, { sort_order: 2 - i }))
  // gc, gb, ga in list order; gc holds fewer phrases than a first screen.
  const phrases = [
    ...Array.from({ length: 40 }, (_, i) => phrase(`a${i}`, { group_id: 'ga', sort_order: i })),
    ...Array.from({ length: 30 }, (_, i) => phrase(`b${i}`, { group_id: 'gb', sort_order: i })),
    ...Array.from({ length: 3 }, (_, i) => phrase(`c${i}`, { group_id: 'gc', sort_order: i })),
  ]
  const heldWhole = () => {
    let release
    fake.on('get_all_phrases', () => new Promise((resolve) => { release = () => resolve(phrases) }))
    return () => release()
  }

  it('at start the first groups on screen are drawn from their own answers; the whole library follows', async () => {
    const { wrapper, store } = await mountTab({ library: { phrases, groups }, load: false })
    const release = heldWhole()
    const loading = store.init()
    await flushPromises()
    await frameDrawn()
    await flushPromises()
    // gc alone does not fill a screen: gb is asked for next, and no more.
    expect(fake.callsOf('get_phrases_by_group').map((a) => a.group_id)).toEqual(['gc', 'gb'])
    expect(sectionNames(wrapper)).toEqual(['Group gc (3)', 'Group gb (30)'])
    expect(cards(wrapper).length).toBeGreaterThan(0)
    expect(store.phrases).toEqual([])
    release()
    await loading
    await flushPromises()
    expect(sectionNames(wrapper)).toEqual(['Group gc (3)', 'Group gb (30)', 'Group ga (40)'])
    expect(store.phrases).toHaveLength(phrases.length)
    expect(store.leadPhrases).toBe(null)
    wrapper.unmount()
  })

  it('the whole library is asked for once the first groups are drawn', async () => {
    const { wrapper, store } = await mountTab({ library: { phrases, groups }, load: false })
    let drawnBefore = null
    fake.on('get_all_phrases', () => {
      drawnBefore = { leads: fake.callsOf('get_phrases_by_group').length, cards: cards(wrapper).length }
      return phrases
    })
    await store.init()
    await flushPromises()
    expect(drawnBefore.leads).toBe(2)
    expect(drawnBefore.cards).toBeGreaterThan(0)
    expect(store.phrases).toHaveLength(phrases.length)
    wrapper.unmount()
  })

  it('a group answer that comes after the whole library is dropped', async () => {
    const { wrapper, store } = await mountTab({ library: { phrases, groups }, load: false })
    let answerGroup
    fake.on('get_phrases_by_group', ({ group_id }) =>
      new Promise((resolve) => { answerGroup = () => resolve(phrases.filter((p) => p.group_id === group_id)) }))
    await store.init()
    await flushPromises()
    answerGroup()
    await flushPromises()
    expect(store.leadPhrases).toBe(null)
    expect(sectionNames(wrapper)).toEqual(['Group gc (3)', 'Group gb (30)', 'Group ga (40)'])
    // A later start (a cleared library) sets the lists together, as before.
    await store.init()
    expect(fake.callsOf('get_phrases_by_group')).toHaveLength(1)
    wrapper.unmount()
  })
})
