import { afterEach, describe, expect, it, vi } from 'vitest'
import * as dialog from '../../native/dialog.js'
import * as fs from '../../native/fs.js'
import * as secrets from '../../native/secrets.js'
import { saveWindowState, StateFlags } from '../../native/window_state.js'

// A bridge that records each call and answers from a table.
function fakeBridge(answers = {}) {
  const calls = []
  window.__PELLORIN__ = {
    invoke: vi.fn((cmd, args) => {
      calls.push([cmd, JSON.parse(JSON.stringify(args))])
      return Promise.resolve(answers[cmd] ?? null)
    }),
  }
  return calls
}

afterEach(() => {
  delete window.__PELLORIN__
})

describe('plugin modules', () => {
  it('send the shapes the native side reads', async () => {
    const calls = fakeBridge()
    await dialog.open({ multiple: false, filters: [{ name: 'Images', extensions: ['png'] }] })
    await dialog.save({ defaultPath: 'Pellorin-backup_20250301_090502' })
    await fs.writeTextFile('/h/b.json', '{}')
    await fs.mkdir('/h/d', { recursive: true })
    await secrets.setSecret('access_token', 'abc')
    await saveWindowState()
    expect(calls).toEqual([
      ['plugin:dialog|open', { options: { multiple: false, filters: [{ name: 'Images', extensions: ['png'] }] } }],
      ['plugin:dialog|save', { options: { defaultPath: 'Pellorin-backup_20250301_090502' } }],
      ['plugin:fs|write_text_file', { path: '/h/b.json', data: '{}' }],
      ['plugin:fs|mkdir', { path: '/h/d', options: { recursive: true } }],
      ['plugin:secrets|set', { name: 'access_token', value: 'abc' }],
      ['plugin:window-state|save_window_state', { flags: StateFlags.ALL }],
    ])
  })

  it('carries bytes as base64 both ways', async () => {
    const bytes = new Uint8Array([0x50, 0x4b, 0x03, 0x04, 0x00, 0xff])
    const calls = fakeBridge({ 'plugin:fs|read_file': 'UEsDBAD/' })
    await fs.writeFile('/h/book.xlsx', bytes)
    expect(calls[0]).toEqual(['plugin:fs|write_file', { path: '/h/book.xlsx', data: 'UEsDBAD/' }])
    expect(await fs.readFile('/h/book.xlsx')).toEqual(bytes)
  })

  it('asks for a file with its most bytes, and tells a refusal for size from other failures', async () => {
    const calls = fakeBridge({ 'plugin:fs|read_file': 'UEsDBAD/' })
    expect(await fs.readFile('/h/book.xlsx', { maxBytes: 64 })).toEqual(new Uint8Array([0x50, 0x4b, 0x03, 0x04, 0x00, 0xff]))
    expect(calls).toEqual([['plugin:fs|read_file', { path: '/h/book.xlsx', options: { maxBytes: 64 } }]])
    for (const [text, refusal] of [
      ['Failed to read /h/big.xlsx: the file is larger than 64 bytes', fs.FileTooLarge],
      ['Failed to read /h/big.xlsx: the file is larger than 65 bytes', String],
      ['Failed to read /h/big.xlsx: Permission denied (os error 13)', String],
    ]) {
      window.__PELLORIN__.invoke = vi.fn(() => Promise.reject(text))
      const failure = await fs.readFile('/h/big.xlsx', { maxBytes: 64 }).catch((e) => e)
      expect(failure instanceof fs.FileTooLarge ? fs.FileTooLarge : failure.constructor, text).toBe(refusal)
    }
  })
})
