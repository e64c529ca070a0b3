import { afterEach, describe, expect, it, vi } from 'vitest'
import { check } from '../../../web/native/updater.js'

function fakeBridge(answers) {
  const calls = []
  const channels = []
  window.__PELLORIN__ = {
    invoke: vi.fn((cmd, args) => {
      calls.push([cmd, JSON.parse(JSON.stringify(args))])
      const a = answers[cmd]
      return typeof a === 'function' ? a(args, channels) : Promise.resolve(a)
    }),
    channel: vi.fn((fn) => channels.push(fn)),
    release: vi.fn(),
  }
  return calls
}

afterEach(() => {
  delete window.__PELLORIN__
})

const record = { rid: 3, version: '0.9.0', date: '2026-12-01T10:00:00Z', body: 'Fixes', currentVersion: '0.8.0' }

describe('updater', () => {
  it('answers null when nothing newer is offered, and passes failures on', async () => {
    fakeBridge({ 'plugin:updater|check': null })
    expect(await check()).toBeNull()
    window.__PELLORIN__.invoke = () => Promise.reject('update endpoint did not respond with a successful status code')
    await expect(check()).rejects.toBe('update endpoint did not respond with a successful status code')
  })

  it('downloads and installs the offered update with progress to the handler', async () => {
    const calls = fakeBridge({
      'plugin:updater|check': record,
      'plugin:updater|download_and_install': (args, channels) => {
        channels[0]({ event: 'Started', data: { contentLength: 10 } })
        channels[0]({ event: 'Progress', data: { chunkLength: 10 } })
        channels[0]({ event: 'Finished' })
        return new Promise(() => {}) // the process is replaced
      },
    })
    const update = await check()
    expect(update).toMatchObject({ version: '0.9.0', date: '2026-12-01T10:00:00Z', body: 'Fixes', currentVersion: '0.8.0' })
    const seen = []
    update.downloadAndInstall((e) => seen.push(e.event))
    await new Promise((r) => setTimeout(r, 0))
    expect(seen).toEqual(['Started', 'Progress', 'Finished'])
    expect(calls.at(-1)).toEqual(['plugin:updater|download_and_install', { rid: 3, on_event: '__CHANNEL__:1' }])
  })

  it('download and install go by the record id', async () => {
    const calls = fakeBridge({ 'plugin:updater|check': record, 'plugin:updater|download': null, 'plugin:updater|install': null })
    const update = await check()
    await update.download()
    // Answered: nothing comes through its progress channel any more.
    expect(window.__PELLORIN__.release).toHaveBeenCalledWith(1)
    await update.install()
    expect(calls.slice(1)).toEqual([
      ['plugin:updater|download', { rid: 3, on_event: '__CHANNEL__:1' }],
      ['plugin:updater|install', { rid: 3 }],
    ])
  })
})
