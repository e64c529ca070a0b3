// The root window: its start order, the selection rule, the GIF hand-off, the
// phrase hotkey bridge, the update bridges and the context-menu policy. The
// store and the views are stand-ins; the native side is the shared fake.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { reactive } from 'vue'
import { fake } from './support/fake_native.js'
import { until } from './support/wait.js'
import { i18n } from '../shell/i18n/ui.js'
import App from '../App.vue'
import { markImportEnded, markImportStarted } from '../settings/importMarker.js'
import { useImportStore } from '../settings/importStore.js'

const store = vi.hoisted(() => ({ current: null }))
// Each stand-in's isVisible when it was set up.
const visibleAtSetup = vi.hoisted(() => ({}))

vi.mock('../shell/stores/app.js', () => ({ useAppStore: () => store.current }))

function stub(name, emits) {
  return async () => {
    const { defineComponent, h } = await import('vue')
    return { default: defineComponent({ name, inheritAttrs: false, props: ['isVisible', 'selectedText', 'version', 'downloaded', 'total', 'status', 'releaseNotes'], emits,
      setup(props) {
        visibleAtSetup[name] = props.isVisible
        return () => h('div', { class: name })
      } }) }
  }
}
vi.mock('../phrases/PhrasesTab.vue', stub('PhrasesTab', ['show-giphy', 'show-success', 'show-error']))
vi.mock('../settings/SettingsTab.vue', stub('SettingsTab', []))
vi.mock('../settings/GiphyModal.vue', stub('GiphyModal', ['close', 'select']))
vi.mock('../settings/AIReplyModal.vue', stub('AIReplyModal', ['close', 'success', 'error']))
vi.mock('../shell/components/UpdateProgressModal.vue', stub('UpdateProgressModal', []))

const t = (key, args) => i18n.global.t(key, args ?? {})
const SELECTED = 'selection://mouse-selected_text'

function makeStore(overrides = {}) {
  let release
  const started = new Promise((resolve) => (release = resolve))
  const s = reactive({
    locale: 'en',
    autoAttachEnabled: true,
    attachedApp: null,
    isLoggedIn: false,
    init: vi.fn(() => started),
    toggleAutoAttach: vi.fn(),
    sendTextToApp: vi.fn(async () => 'delivered'),
    ...overrides,
  })
  return { s, release }
}

let wrapper

async function mountStarted(overrides) {
  const { s, release } = makeStore(overrides)
  store.current = s
  wrapper = mount(App, { global: { plugins: [i18n] }, attachTo: document.body })
  release()
  await flushPromises()
  return s
}

// The settings view and the dialogs are fetched on first use: a dialog exists
// from the first time it is shown on.
function visible(name) {
  const found = wrapper.findComponent({ name })
  return found.exists() ? found.props('isVisible') : false
}

async function shown(name) {
  await until(() => expect(wrapper.findComponent({ name }).exists()).toBe(true))
  return wrapper.findComponent({ name })
}

// A dialog is mounted hidden first and then shown.
async function opened(name) {
  await until(() => expect(visible(name)).toBe(true))
  return wrapper.findComponent({ name })
}

function toast() {
  const strip = wrapper.find('.toast')
  return strip.exists() ? { type: strip.attributes('data-type'), text: strip.text() } : null
}

beforeEach(() => {
  setActivePinia(createPinia())
  wrapper?.unmount()
  wrapper = null
  document.documentElement.classList.remove('dark')
  i18n.global.locale.value = 'en'
  for (const name of ['sendPhraseText', 'showUpdateProgress', 'updateDownloadProgress', 'setUpdateStatus', 'hideUpdateProgress'])
    delete window[name]
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

describe('root window start', () => {
  it('waits for the store before the theme, the language, the bridges, the listener and the menu policy', async () => {
    localStorage.setItem('theme', 'dark')
    const { s, release } = makeStore({ locale: 'ja' })
    store.current = s
    wrapper = mount(App, { global: { plugins: [i18n] }, attachTo: document.body })
    await flushPromises()

    // The store's start is still running: light, English, nothing installed.
    expect(s.init).toHaveBeenCalledTimes(1)
    expect(document.documentElement.classList.contains('dark')).toBe(false)
    expect(i18n.global.locale.value).toBe('en')
    expect(window.sendPhraseText).toBeUndefined()
    expect(window.showUpdateProgress).toBeUndefined()
    expect(fake.listenerCount(SELECTED)).toBe(0)
    const early = new MouseEvent('contextmenu', { bubbles: true, cancelable: true })
    document.body.dispatchEvent(early)
    expect(early.defaultPrevented).toBe(false)

    release()
    await flushPromises()
    expect(document.documentElement.classList.contains('dark')).toBe(true)
    expect(wrapper.find('.app-root').classes()).toContain('dark')
    expect(i18n.global.locale.value).toBe('ja')
    for (const name of ['sendPhraseText', 'showUpdateProgress', 'updateDownloadProgress', 'setUpdateStatus', 'hideUpdateProgress'])
      expect(typeof window[name]).toBe('function')
    expect(fake.listenerCount(SELECTED)).toBe(1)
    const late = new MouseEvent('contextmenu', { bubbles: true, cancelable: true })
    document.body.dispatchEvent(late)
    expect(late.defaultPrevented).toBe(true)
  })

  it('shows the phrase view first and switches views with the settings button', async () => {
    await mountStarted()
    expect(wrapper.findComponent({ name: 'PhrasesTab' }).exists()).toBe(true)
    await wrapper.find('.settings-toggle').trigger('click')
    await shown('SettingsTab')
    expect(wrapper.findComponent({ name: 'PhrasesTab' }).exists()).toBe(false)
    await wrapper.find('.settings-toggle').trigger('click')
    await flushPromises()
    expect(wrapper.findComponent({ name: 'PhrasesTab' }).exists()).toBe(true)
    expect(wrapper.find('[data-drag-region]').element.tagName).toBe('HEADER')
  })

  it('follows the store in the auto attach button', async () => {
    const s = await mountStarted()
    const button = wrapper.find('.auto-attach')
    expect(button.attributes('title')).toBe(t('app.autoAttachEnabled'))
    await button.trigger('click')
    expect(s.toggleAutoAttach).toHaveBeenCalledTimes(1)
    s.autoAttachEnabled = false
    await flushPromises()
    expect(button.attributes('title')).toBe(t('app.autoAttachDisabled'))
  })
})

describe('an import cut off', () => {
  it('says once, after the page loads again, that the import did not finish', async () => {
    markImportStarted()
    await mountStarted()
    expect(toast()).toEqual({ type: 'error', text: t('toast.importInterrupted') })
    wrapper.unmount()
    await mountStarted()
    expect(toast()).toBeNull()
    markImportStarted()
    markImportEnded()
    wrapper.unmount()
    await mountStarted()
    expect(toast()).toBeNull()
  })

  // What it stored is what was created from its start on; the list is sent
  // to those phrases' groups.
  const START = new Date(Date.UTC(2026, 11, 17, 9, 30, 0, 250))
  const LIBRARY = [
    { id: 'p1', group_id: 'g1', created_at: '2026-12-17T09:29:59.9999999Z' },
    { id: 'p2', group_id: 'g2', created_at: '2026-12-17T09:30:00.2501234Z' },
    { id: 'p3', group_id: 'g3', created_at: '2026-12-17T09:31:00Z' },
    { id: 'p4', group_id: 'g2', created_at: '2026-12-17T09:31:00.5Z' },
  ]
  it.each([
    ['a JSON backup', { kind: 'json', name: 'backup.json' }, LIBRARY,
      'The import of \u2068backup.json\u2069 did not finish: the 3 phrases it had stored are kept, shown in the list.'
      + ' To add the rest, import the same backup again; nothing is doubled.', ['g2', 'g3']],
    ['a sheet', { kind: 'excel', name: 'list.xlsx' }, LIBRARY.slice(0, 3),
      'The import of \u2068list.xlsx\u2069 did not finish: the 2 phrases it had stored are kept, shown in the list.'
      + ' Importing the same sheet again would add them a second time: import a sheet of only the missing rows,'
      + ' or clear the library (this removes every phrase) and import the sheet again.', ['g2', 'g3']],
    ['a sheet cut before its first batch', { kind: 'excel', name: 'list.xlsx' }, LIBRARY.slice(0, 1),
      'The import of \u2068list.xlsx\u2069 did not finish before it stored anything: import it again.', null],
  ])('tells what %s had stored and what to do, and turns the list there', async (_, file, phrases, text, groupIds) => {
    markImportStarted(file, START)
    await mountStarted({ phrases })
    expect(toast()).toEqual({ type: 'error', text })
    expect(useImportStore().placed).toEqual(groupIds && { groupIds })
  })
})

describe('selection event', () => {
  const cases = [
    { name: 'signed in with a text opens the dialog', loggedIn: true, text: 'where is my parcel', opens: true },
    { name: 'signed out is ignored', loggedIn: false, text: 'where is my parcel', opens: false },
    { name: 'an empty text is ignored', loggedIn: true, text: '', opens: false },
    { name: 'a missing text is ignored', loggedIn: true, text: undefined, opens: false },
  ]
  for (const c of cases) {
    it(c.name, async () => {
      const log = vi.spyOn(console, 'log').mockImplementation(() => {})
      await mountStarted({ isLoggedIn: c.loggedIn })
      fake.emit(SELECTED, { x: 10, y: 20, text: c.text })
      await flushPromises()
      if (c.opens) {
        const dialog = await opened('AIReplyModal')
        expect(dialog.props('selectedText')).toBe(c.text)
      } else {
        expect(visible('AIReplyModal')).toBe(false)
      }
      // The selected text never reaches the console.
      const lines = JSON.stringify(log.mock.calls)
      expect(lines).toContain('Text selected event received:')
      if (c.text) expect(lines).not.toContain(c.text)
      log.mockRestore()
    })
  }

  it('a new selection while the dialog is open replaces its text', async () => {
    await mountStarted({ isLoggedIn: true })
    fake.emit(SELECTED, { x: 1, y: 1, text: 'first text' })
    fake.emit(SELECTED, { x: 1, y: 1, text: 'second text' })
    await flushPromises()
    expect((await opened('AIReplyModal')).props('selectedText')).toBe('second text')
    wrapper.findComponent({ name: 'AIReplyModal' }).vm.$emit('close')
    await flushPromises()
    expect(wrapper.findComponent({ name: 'AIReplyModal' }).props('isVisible')).toBe(false)
  })
})

describe('GIF hand-off', () => {
  const gif = (title) => ({ id: 'g1', title, images: { original: { url: 'https://media.example/g1.gif' } } })
  const cases = [
    {
      name: 'into the attached window',
      app: { hwnd: 42, title: 'Chat with Ann', process_name: 'telegram-desktop' },
      record: gif('Wave'),
      args: { gif_url: 'https://media.example/g1.gif', gif_title: 'Wave', target_hwnd: 42 },
      toast: { type: 'success', key: 'giphy.sentToApp', params: { appName: '\u2068Chat with Ann\u2069' } },
    },
    {
      name: 'onto the clipboard without a window, untitled',
      app: null,
      record: gif(''),
      args: { gif_url: 'https://media.example/g1.gif', gif_title: 'gif', target_hwnd: null },
      toast: { type: 'success', key: 'giphy.copiedToClipboard' },
    },
    {
      name: 'a failure shows its own text',
      app: null,
      record: gif(undefined),
      fails: 'Failed to download GIF: HTTP 404',
      args: { gif_url: 'https://media.example/g1.gif', gif_title: 'gif', target_hwnd: null },
      toast: { type: 'error', key: 'giphy.sendFailed' },
    },
    {
      name: 'a download cut at its time limit says so',
      app: { hwnd: 42, title: 'Chat with Ann', process_name: 'telegram-desktop' },
      record: gif('Wave'),
      fails: 'Failed to read GIF data: the download did not finish within its time limit (60 s)',
      args: { gif_url: 'https://media.example/g1.gif', gif_title: 'Wave', target_hwnd: 42 },
      toast: { type: 'error', key: 'giphy.downloadTooSlow' },
    },
  ]
  for (const c of cases) {
    it(c.name, async () => {
      vi.spyOn(console, 'log').mockImplementation(() => {})
      vi.spyOn(console, 'error').mockImplementation(() => {})
      fake.on('download_and_copy_gif', () => {
        if (c.fails) throw c.fails
        return null
      })
      await mountStarted({ attachedApp: c.app })
      expect(visible('GiphyModal')).toBe(false)
      wrapper.findComponent({ name: 'PhrasesTab' }).vm.$emit('show-giphy')
      await flushPromises()
      const picker = await opened('GiphyModal')
      picker.vm.$emit('select', c.record)
      picker.vm.$emit('close')
      await flushPromises()
      expect(picker.props('isVisible')).toBe(false)
      expect(fake.callsOf('download_and_copy_gif')).toEqual([c.args])
      expect(toast()).toEqual({ type: c.toast.type, text: t(c.toast.key, c.toast.params) })
      vi.restoreAllMocks()
    })
  }
})

describe('window bridges', () => {
  const cases = [
    { result: 'delivered', type: 'success', key: 'phrases.phraseSent' },
    { result: 'no-target', type: 'error', key: 'phrases.phraseSendFailed' },
    { result: 'failed', type: 'error', key: 'phrases.phraseSendFailed' },
  ]
  for (const c of cases) {
    it(`sendPhraseText shows a ${c.type} toast when the store answers ${c.result}`, async () => {
      const s = await mountStarted({ sendTextToApp: vi.fn(async () => c.result), lastDeliveryFailure: () => '' })
      await window.sendPhraseText('Hello there')
      await flushPromises()
      expect(s.sendTextToApp).toHaveBeenCalledWith('Hello there')
      expect(toast()).toEqual({ type: c.type, text: t(c.key) })
    })
  }

  it('a failed send says why and where the phrase is, and stays past the 3 s of other toasts', async () => {
    vi.useFakeTimers()
    try {
      await mountStarted({
        sendTextToApp: vi.fn(async () => 'failed'),
        lastDeliveryFailure: () => "Failed to send enter input: a key was still held, the paste stays in the window's field",
      })
      await window.sendPhraseText('Hello there')
      await flushPromises()
      const text =
        "Failed to send phrase: a key was still held down (let go of every key after the hotkey). It is already in the chat's field, not sent: press Enter there to send it, or clear the field before sending again."
      expect(toast()).toEqual({ type: 'error', text })
      vi.advanceTimersByTime(9000)
      await flushPromises()
      expect(toast()?.text).toBe(text)
      vi.advanceTimersByTime(1000)
      await flushPromises()
      expect(toast()).toBe(null)
    } finally {
      vi.useRealTimers()
    }
  })

  it('the update bridges drive the progress dialog', async () => {
    await mountStarted()
    const dialog = () => wrapper.findComponent({ name: 'UpdateProgressModal' })
    expect(visible('UpdateProgressModal')).toBe(false)
    window.showUpdateProgress('1.2.0', 'Fixes')
    window.updateDownloadProgress(512, 2048)
    window.setUpdateStatus('installing')
    await opened('UpdateProgressModal')
    expect(dialog().props()).toMatchObject({ isVisible: true, version: '1.2.0', releaseNotes: 'Fixes', downloaded: 512, total: 2048, status: 'installing' })
    window.showUpdateProgress('1.3.0', '')
    await flushPromises()
    expect(dialog().props()).toMatchObject({ downloaded: 0, total: 0, status: 'downloading', version: '1.3.0' })
    window.hideUpdateProgress()
    await flushPromises()
    expect(dialog().props('isVisible')).toBe(false)
  })

  it('the view messages reach the toast as they are', async () => {
    await mountStarted()
    wrapper.findComponent({ name: 'PhrasesTab' }).vm.$emit('show-error', 'Could not move')
    await flushPromises()
    expect(toast()).toEqual({ type: 'error', text: 'Could not move' })
  })
})

describe('context-menu policy', () => {
  const cases = [
    { html: '<input type="text">', pick: 'input', allowed: true },
    { html: '<textarea></textarea>', pick: 'textarea', allowed: true },
    { html: '<select><option>a</option></select>', pick: 'select', allowed: true },
    { html: '<div contenteditable="true"><b>bold</b></div>', pick: 'b', allowed: true },
    { html: '<div data-has-context-menu="false"><span>row</span></div>', pick: 'span', allowed: true },
    { html: '<div><span>plain</span></div>', pick: 'span', allowed: false },
    { html: '<button>btn</button>', pick: 'button', allowed: false },
  ]
  for (const c of cases) {
    it(`${c.html} ${c.allowed ? 'keeps' : 'suppresses'} the web view's menu`, async () => {
      await mountStarted()
      const host = document.createElement('div')
      host.innerHTML = c.html
      document.body.appendChild(host)
      const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true })
      host.querySelector(c.pick).dispatchEvent(event)
      expect(event.defaultPrevented).toBe(!c.allowed)
      host.remove()
    })
  }

  it('the handler goes with the root window', async () => {
    await mountStarted()
    wrapper.unmount()
    wrapper = null
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true })
    document.body.dispatchEvent(event)
    expect(event.defaultPrevented).toBe(false)
  })
})

describe('dialogs fetched on first use', () => {
  it.each([
    ['UpdateProgressModal', () => window.showUpdateProgress('1.2.0', '')],
    ['AIReplyModal', () => fake.emit(SELECTED, { x: 1, y: 1, text: 'a text' })],
    ['GiphyModal', () => wrapper.findComponent({ name: 'PhrasesTab' }).vm.$emit('show-giphy')],
  ])('%s is set up hidden, then opened, so it sees its first opening as a change', async (name, show) => {
    vi.spyOn(console, 'log').mockImplementation(() => {})
    delete visibleAtSetup[name]
    await mountStarted({ isLoggedIn: true })
    expect(wrapper.findComponent({ name }).exists()).toBe(false)
    show()
    await opened(name)
    expect(visibleAtSetup[name]).toBe(false)
    vi.restoreAllMocks()
  })
})
