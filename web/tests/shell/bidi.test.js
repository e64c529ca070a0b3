import { describe, expect, it } from 'vitest'
import { isolate } from '../../shell/bidi.js'

describe('isolate', () => {
  it.each([
    ['Chat with Ann', '\u2068Chat with Ann\u2069'],
    [null, '\u2068\u2069'],
    // A PDI of the name's own would end the isolate at once.
    ['\u2069\u202eevil', '\u2068evil\u2069'],
    ['a\u202ab\u202bc\u202cd\u202de\u202ef', '\u2068abcdef\u2069'],
    ['\u2066x\u2067y\u2068z\u2069', '\u2068xyz\u2069'],
    // Marks do not reach past the isolate and stay; so do Arabic and Hebrew letters.
    ['\u200f\u05e9\u05dc\u05d5\u05dd\u200e', '\u2068\u200f\u05e9\u05dc\u05d5\u05dd\u200e\u2069'],
    [42, '\u206842\u2069'],
  ])('%j', (name, expected) => {
    expect(isolate(name)).toBe(expected)
  })
})
