// Large lists: which cards are drawn and what stands in for the others.
import { describe, expect, it } from 'vitest'
import { CHUNK, cardOffsets, chunkRows, estimateCardHeight, visibleRange } from '../../phrases/useCardWindow.js'

const plain = (id) => ({ id, text: `text ${id}` })

describe('card heights and offsets', () => {
  it.each([
    ['text only', { text: 'Hi' }, 46],
    ['a title', { text: 'Hi', title: 'T' }, 62],
    ['a hotkey and an attachment', { text: 'Hi\nfile:///a.png', hotkey: 'Ctrl+1' }, 94],
  ])('%s', (_, phrase, height) => {
    expect(estimateCardHeight(phrase)).toBe(height)
  })

  it('offsets add each card and the gap after it', () => {
    expect(cardOffsets([plain('a'), { text: 'b', title: 'T' }, plain('c')])).toEqual([0, 50, 116, 166])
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
