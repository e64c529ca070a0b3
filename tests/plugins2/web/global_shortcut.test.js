import { afterEach, describe, expect, it, vi } from 'vitest'
import { isRegistered, register, unregister } from '../../../web/native/global_shortcut.js'

// A page bridge that records calls and keeps the channels' callbacks.
function fakeBridge(answer = () => null) {
  const calls = []
  const channels = []
  window.__PELLORIN__ = {
    invoke: vi.fn((cmd, args) => {
      calls.push([cmd, JSON.parse(JSON.stringify(args))])
      return Promise.resolve(answer(cmd, args))
    }),
    channel: vi.fn((fn) => channels.push(fn)),
  }
  return { calls, channels }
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
})
