// The About card: the update check started by hand, driving the update dialog
// through the window bridges, and the two links.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { fake } from '../support/fake_native.js'
import { freshState, mountSettings, toastOf } from './view_helpers.js'

vi.mock('../../native/settings.js', () => ({
  loadSettings: async () => ({ cloud_origin: 'http://127.0.0.1:9', website_url: 'https://pellorin.example',
    customer_service_url: 'https://pellorin.example/chat' }),
}))

const BRIDGES = ['showUpdateProgress', 'updateDownloadProgress', 'setUpdateStatus', 'hideUpdateProgress']
const OFFER = { rid: 7, currentVersion: '0.8.0', version: '0.9.0', date: '2026-12-01', body: 'Fixes' }

let state
let wrapper

beforeEach(() => {
  state = freshState()
  for (const level of ['log', 'warn', 'error']) vi.spyOn(console, level).mockImplementation(() => {})
  for (const name of BRIDGES) window[name] = vi.fn()
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  for (const name of BRIDGES) delete window[name]
  vi.useRealTimers()
  vi.restoreAllMocks()
})

function bridgeCalls() {
  const all = []
  for (const name of BRIDGES) {
    window[name].mock.calls.forEach((args, i) => all.push([window[name].mock.invocationCallOrder[i], [name, ...args]]))
  }
  return all.sort((a, b) => a[0] - b[0]).map(([, call]) => call)
}

async function open() {
  wrapper = await mountSettings(state)
  return wrapper
}

const button = () => wrapper.find('.check-update')

describe('update check', () => {
  it('with no newer version says so', async () => {
    fake.on('plugin:updater|check', null)
    await open()
    expect(button().attributes('title')).toBe('Check Update')
    await button().trigger('click')
    await flushPromises()
    expect(toastOf(wrapper)).toEqual(['Already latest version', 'info'])
    expect(bridgeCalls()).toEqual([])
    expect(button().attributes('disabled')).toBeUndefined()
  })

  it('with a newer version downloads it with progress; the install replaces the program, no restart is asked', async () => {
    fake.on('plugin:updater|check', OFFER)
    let release
    fake.on('plugin:updater|download_and_install', () => new Promise((resolve) => (release = resolve)))
    await open()
    await button().trigger('click')
    await flushPromises()
    expect(toastOf(wrapper)).toEqual(['New version available', 'success'])
    expect(button().attributes('disabled')).toBeDefined()
    expect(button().attributes('title')).toBe('Checking...')
    const channel = fake.callsOf('plugin:updater|download_and_install')[0].on_event
    fake.push(channel, { event: 'Started', data: { contentLength: 3000 } })
    fake.push(channel, { event: 'Progress', data: { chunkLength: 1000 } })
    fake.push(channel, { event: 'Progress', data: { chunkLength: 2000 } })
    fake.push(channel, { event: 'Finished' })
    expect(bridgeCalls()).toEqual([
      ['showUpdateProgress', '0.9.0', 'Fixes'],
      ['updateDownloadProgress', 0, 3000],
      ['updateDownloadProgress', 1000, 3000],
      ['updateDownloadProgress', 3000, 3000],
      ['setUpdateStatus', 'installing'],
    ])

    // Should the install ever come back, the dialog closes by itself.
    vi.useFakeTimers()
    release(null)
    await flushPromises()
    expect(window.setUpdateStatus).toHaveBeenLastCalledWith('completed')
    vi.advanceTimersByTime(1000)
    expect(window.hideUpdateProgress).toHaveBeenCalledTimes(1)
    expect(fake.calls.filter(([c]) => c.startsWith('plugin:process'))).toEqual([])
  })

  it.each([
    ['the check', 'plugin:updater|check'],
    ['the download', 'plugin:updater|download_and_install'],
  ])('a failure of %s says so and closes the dialog', async (_, command) => {
    fake.on('plugin:updater|check', OFFER)
    fake.on(command, () => { throw 'signature does not verify' })
    await open()
    await button().trigger('click')
    await flushPromises()
    expect(toastOf(wrapper)).toEqual(['Update check failed', 'error'])
    expect(window.hideUpdateProgress).toHaveBeenCalledTimes(1)
    expect(console.error).toHaveBeenCalledWith('检测更新失败:', 'signature does not verify')
    expect(button().attributes('disabled')).toBeUndefined()
  })

  it('two quick clicks start one check', async () => {
    let answer
    fake.on('plugin:updater|check', () => new Promise((resolve) => (answer = resolve)))
    await open()
    button().element.click()
    button().element.click()
    answer(null)
    await flushPromises()
    expect(fake.callsOf('plugin:updater|check')).toHaveLength(1)
  })
})

describe('links', () => {
  it.each([
    ['.link-website', 'https://pellorin.example', '打开官网失败'],
    ['.link-customer-service', 'https://pellorin.example/chat', '打开反馈链接失败'],
  ])('%s opens its address in the browser, and a failure says so in fixed text', async (selector, url, text) => {
    await open()
    await wrapper.find(selector).trigger('click')
    await flushPromises()
    expect(fake.callsOf('plugin:shell|open')).toEqual([{ path: url }])
    expect(toastOf(wrapper)).toBeNull()

    fake.on('plugin:shell|open', () => { throw 'Not allowed to open' })
    await wrapper.find(selector).trigger('click')
    await flushPromises()
    expect(toastOf(wrapper)).toEqual([text, 'error'])
  })

  it('the import template opens the cloud service\'s template; a failure reaches the console only', async () => {
    await open()
    await wrapper.find('.import-template').trigger('click')
    await flushPromises()
    expect(fake.callsOf('plugin:shell|open')).toEqual([{ path: 'http://127.0.0.1:9/api/template/download' }])
    fake.on('plugin:shell|open', () => { throw 'Not allowed to open' })
    await wrapper.find('.import-template').trigger('click')
    await flushPromises()
    expect(toastOf(wrapper)).toBeNull()
  })
})
