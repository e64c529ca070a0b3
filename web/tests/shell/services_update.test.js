import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import { mount } from '@vue/test-utils'
import { createI18n } from 'vue-i18n'
import { fake } from '../support/fake_native.js'
import { checkForUpdates, formatSize, percentOf, runUpdate } from '../../shell/services/update.js'
import UpdateProgressModal from '../../shell/components/UpdateProgressModal.vue'

const BRIDGES = ['showUpdateProgress', 'updateDownloadProgress', 'setUpdateStatus', 'hideUpdateProgress']


// The bridge calls in the order they were made.
function inOrder() {
  const all = []
  for (const name of BRIDGES) {
    window[name].mock.calls.forEach((args, i) => all.push([window[name].mock.invocationCallOrder[i], [name, ...args]]))
  }
  return all.sort((a, b) => a[0] - b[0]).map(([, call]) => call)
}

beforeEach(() => {
  for (const name of BRIDGES) window[name] = vi.fn()
  for (const level of ['log', 'error']) vi.spyOn(console, level).mockImplementation(() => {})
})

afterEach(() => {
  for (const name of BRIDGES) delete window[name]
  vi.useRealTimers()
  vi.restoreAllMocks()
})

const offer = { rid: 3, currentVersion: '0.8.0', version: '0.9.0', date: '2026-12-01', body: 'Fixes' }

describe('update run', () => {
  it('with no newer version shows nothing', async () => {
    fake.on('plugin:updater|check', null)
    expect(await runUpdate()).toBe('none')
    expect(inOrder()).toEqual([])
    expect(console.log).toHaveBeenCalledWith('no update available')
  })

  it('drives the dialog through download and install', async () => {
    fake.on('plugin:updater|check', offer)
    fake.on('plugin:updater|download_and_install', ({ on_event }) => {
      fake.push(on_event, { event: 'Started', data: { contentLength: 3000 } })
      fake.push(on_event, { event: 'Progress', data: { chunkLength: 1000 } })
      fake.push(on_event, { event: 'Progress', data: { chunkLength: 2000 } })
      fake.push(on_event, { event: 'Finished' })
    })
    await runUpdate()
    expect(inOrder()).toEqual([
      ['showUpdateProgress', '0.9.0', 'Fixes'],
      ['updateDownloadProgress', 0, 3000],
      ['updateDownloadProgress', 1000, 3000],
      ['updateDownloadProgress', 3000, 3000],
      ['setUpdateStatus', 'installing'],
    ])
  })

  it('passes an unannounced size on as unknown', async () => {
    fake.on('plugin:updater|check', offer)
    fake.on('plugin:updater|download_and_install', ({ on_event }) => {
      fake.push(on_event, { event: 'Started', data: { contentLength: null } })
      fake.push(on_event, { event: 'Progress', data: { chunkLength: 10 } })
    })
    await runUpdate()
    expect(window.updateDownloadProgress.mock.calls).toEqual([[0, null], [10, null]])
  })

  it('hides the dialog when the download or its signature fails', async () => {
    fake.on('plugin:updater|check', offer)
    fake.on('plugin:updater|download_and_install', () => { throw 'signature does not verify' })
    expect(await runUpdate()).toBe('failed')
    expect(inOrder()).toEqual([['showUpdateProgress', '0.9.0', 'Fixes'], ['hideUpdateProgress']])
    expect(console.error).toHaveBeenCalledWith('检测更新失败:', 'signature does not verify')
  })

  it('runs one check at a time', async () => {
    let answer
    fake.on('plugin:updater|check', () => new Promise((resolve) => { answer = resolve }))
    const busy = ref(false)
    const first = checkForUpdates(busy)
    await checkForUpdates(busy)
    expect(busy.value).toBe(true)
    answer(null)
    await first
    expect(busy.value).toBe(false)
    expect(fake.callsOf('plugin:updater|check')).toHaveLength(1)
  })
})

describe('size texts', () => {
  it.each([
    [0, '0 B'], [1000, '1000 B'], [1024, '1 KB'], [1536, '1.5 KB'], [1048575, '1024 KB'], [1048576, '1 MB'],
    [123456789, '117.74 MB'], [1073741824, '1 GB'], [0.5, '0.5 B'], [1024 ** 4, '1024 GB'], [-3, '0 B'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text)
  })

  it.each([[0, 0, 0], [1, 200, 1], [5, 1000, 1], [4, 1000, 0], [3000, 3000, 100], [10, 0, 0], [10, null, 0], [20, 10, 100]])(
    '%d of %s gives %d', (downloaded, total, percent) => {
      expect(percentOf(downloaded, total)).toBe(percent)
    })
})

describe('UpdateProgressModal', () => {
  function open(props) {
    const i18n = createI18n({ legacy: false, locale: 'en', messages: {}, missingWarn: false, fallbackWarn: false })
    return mount(UpdateProgressModal, { props: { isVisible: true, version: '0.9.0', ...props }, global: { plugins: [i18n] } })
  }
  const text = (w, id) => w.find(`[data-testid="${id}"]`).text()

  it('shows the percentage, the sizes and the notes', () => {
    const w = open({ downloaded: 1536, total: 3072, releaseNotes: 'Fixes' })
    expect(text(w, 'update-percent')).toBe('50%')
    expect(text(w, 'update-size')).toBe('1.5 KB / 3 KB')
    expect(w.find('[data-testid="update-bar"]').attributes('style')).toContain('width: 50%')
    expect(text(w, 'update-notes')).toContain('Fixes')
    expect(text(w, 'update-status')).toBe('update.downloading...')
  })

  it('an unknown size runs an indeterminate bar beside the bytes received', () => {
    const w = open({ downloaded: 2048, total: null })
    expect(w.find('[data-testid="update-bar-indeterminate"]').exists()).toBe(true)
    expect(w.find('[data-testid="update-percent"]').exists()).toBe(false)
    expect(text(w, 'update-size')).toBe('2 KB')
    expect(w.html()).not.toContain('Infinity')
  })

  it('opens at 0 % without notes, and shows installing', () => {
    const w = open({ status: 'installing' })
    expect(text(w, 'update-percent')).toBe('0%')
    expect(text(w, 'update-size')).toBe('0 B / 0 B')
    expect(w.find('[data-testid="update-notes"]').exists()).toBe(false)
    expect(text(w, 'update-status')).toBe('update.installing...')
  })

  it('samples the speed at most every half second', async () => {
    vi.useFakeTimers()
    const w = open({ downloaded: 0, total: 10 * 1024 ** 2 })
    vi.advanceTimersByTime(1000)
    await w.setProps({ downloaded: 2048 })
    expect(text(w, 'update-speed')).toBe('2 KB/s')
    vi.advanceTimersByTime(400)
    await w.setProps({ downloaded: 4096 })
    expect(text(w, 'update-speed')).toBe('2 KB/s')
    vi.advanceTimersByTime(100)
    await w.setProps({ downloaded: 6144 })
    expect(text(w, 'update-speed')).toBe('2 KB/s')
    vi.advanceTimersByTime(500)
    await w.setProps({ downloaded: 8192 })
    expect(text(w, 'update-speed')).toBe('6 KB/s')
  })
})
