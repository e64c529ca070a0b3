import { afterEach, describe, expect, it, vi } from 'vitest'
import { isRegistered, register, unregister } from '../../../web/native/global_shortcut.js'

// A page bridge that records calls and keeps the channels' callbacks (the
// channel with id n at channels[n - 1]) and the ids released.
function fakeBridge(answer = () => null) {
  const calls = []
  const channels = []
  const released = new Set()
  window.__PELLORIN__ = {
    invoke: vi.fn((cmd, args) => {
      calls.push([cmd, JSON.parse(JSON.stringify(args))])
      return Promise.resolve(answer(cmd, args))
    }),
    channel: vi.fn((fn) => channels.push(fn)),
    release: vi.fn((id) => released.add(id)),
  }
  const live = () => channels.map((_, i) => i + 1).filter((id) => !released.has(id))
  return { calls, channels, live }
}

afterEach(() => {
  delete window.__PELLORIN__
})

describe('global shortcuts', () => {
  it('registers a text as a one-element list with a channel to the handler', async () => {
    const { calls, channels } = fakeBridge()
    const seen = []
    await register('Ctrl+Shift+K', (e) => seen.push(e))
    await register(['Alt+F5', 'Alt+F6'], () => {})
    expect(calls).toEqual([
      ['plugin:global-shortcut|register', { shortcuts: ['Ctrl+Shift+K'], handler: '__CHANNEL__:1' }],
      ['plugin:global-shortcut|register', { shortcuts: ['Alt+F5', 'Alt+F6'], handler: '__CHANNEL__:2' }],
    ])
    channels[0]({ shortcut: 'Ctrl+Shift+K', id: 1, state: 'Pressed' })
    expect(seen).toEqual([{ shortcut: 'Ctrl+Shift+K', id: 1, state: 'Pressed' }])
  })

  it('unregisters and asks by the plugin keys, passing answers and refusals on', async () => {
    const { calls } = fakeBridge((cmd) => cmd.endsWith('is_registered'))
    await unregister('Ctrl+K')
    expect(await isRegistered('Ctrl+K')).toBe(true)
    expect(calls).toEqual([
      ['plugin:global-shortcut|unregister', { shortcuts: ['Ctrl+K'] }],
      ['plugin:global-shortcut|is_registered', { shortcut: 'Ctrl+K' }],
    ])
    window.__PELLORIN__.invoke = () => Promise.reject('shortcut "Ctrl+K" is already registered')
    await expect(register('Ctrl+K', () => {})).rejects.toBe('shortcut "Ctrl+K" is already registered')
  })

  it('keeps one channel per combination however often the hotkeys are registered again', async () => {
    const { channels, live } = fakeBridge()
    const combos = ['Ctrl+Alt+1', 'Ctrl+Alt+2', 'Ctrl+Alt+3']
    for (let round = 0; round < 50; round++) {
      for (const combo of combos) await register(combo, () => {})
      for (const combo of combos) await unregister(combo)
    }
    expect(channels).toHaveLength(150)
    expect(live()).toEqual([148, 149, 150])
  })

  it('closes a channel once each of its combinations is registered anew, and at once when refused', async () => {
    const { live } = fakeBridge((cmd, args) =>
      cmd.endsWith('|register') && args.shortcuts.includes('Ctrl+K') ? Promise.reject('held') : null,
    )
    await expect(register('Ctrl+K', () => {})).rejects.toBe('held')
    expect(live()).toEqual([])
    await register(['Alt+F7', 'Alt+F8'], () => {})
    await unregister(['Alt+F7', 'Alt+F8'])
    await register('Alt+F7', () => {})
    expect(live()).toEqual([2, 3])
    await register('Alt+F8', () => {})
    expect(live()).toEqual([3, 4])
  })
})
