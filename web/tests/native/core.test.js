import { afterEach, describe, expect, it, vi } from 'vitest'
import { Channel, base64ToBytes, bytesToBase64, invoke } from '../../native/core.js'
import { getCurrentWindow } from '../../native/window.js'

function fakeBridge() {
  const calls = []
  window.__PELLORIN__ = {
    invoke: vi.fn((cmd, args) => {
      calls.push([cmd, JSON.parse(JSON.stringify(args))])
      return Promise.resolve(null)
    }),
    channel: vi.fn(() => 7),
    listen: vi.fn(),
  }
  return calls
}

afterEach(() => {
  delete window.__PELLORIN__
})

describe('native bridge wrapper', () => {
  it('passes calls through, with channels as their id text', async () => {
    const calls = fakeBridge()
    const seen = []
    const channel = new Channel((m) => seen.push(m))
    await invoke('download', { on_event: channel })
    expect(calls).toEqual([['download', { on_event: '__CHANNEL__:7' }]])
    window.__PELLORIN__.channel.mock.calls[0][0]({ n: 1 })
    expect(seen).toEqual([{ n: 1 }])
  })

  it('addresses window operations to "main"', async () => {
    const calls = fakeBridge()
    await getCurrentWindow().minimize()
    await getCurrentWindow().setAlwaysOnTop(false)
    expect(calls).toEqual([
      ['plugin:window|minimize', { label: 'main' }],
      ['plugin:window|set_always_on_top', { label: 'main', value: false }],
    ])
  })

  it('fails clearly without the bridge', () => {
    delete window.__PELLORIN__
    expect(() => invoke('x')).toThrow('The native bridge is not available')
  })

  it('round-trips bytes through base64', () => {
    const bytes = new Uint8Array(70000).map((_, i) => (i * 31) & 255)
    expect(base64ToBytes(bytesToBase64(bytes))).toEqual(bytes)
    expect(base64ToBytes('')).toEqual(new Uint8Array(0))
  })
})
