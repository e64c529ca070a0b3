// The settings view: what it reads when it opens, its switches and selects
// with the keys they store, the show/hide hotkey recorder and the sync state.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { i18n } from '../../shell/i18n/ui.js'
import { globalShortcutService } from '../../shell/services/globalShortcut.js'
import { fake } from '../support/fake_native.js'
import { until } from '../support/wait.js'
import { freshState, isOn, mountSettings, switchOf, toastOf } from './view_helpers.js'

let state
let wrapper

beforeEach(() => {
  state = freshState()
  for (const level of ['log', 'warn', 'error']) vi.spyOn(console, level).mockImplementation(() => {})
  fake.on('plugin:app|version', '0.8.0')
  fake.on('plugin:window|is_always_on_top', true)
  fake.on('plugin:autostart|is_enabled', false)
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
  vi.restoreAllMocks()
})

async function open(options) {
  wrapper = await mountSettings(state, options)
  return wrapper
}

describe('opening', () => {
  it('reads version, window, autostart, hotkey and phrase hotkeys; signed out it asks nothing of the sync', async () => {
    fake.on('plugin:autostart|is_enabled', true)
    localStorage.setItem('globalHotkey', 'Ctrl+Q') // stored, but its registration failed at start
    globalShortcutService.phraseShortcutsEnabled = false
    await open()
    expect(wrapper.find('.app-version').text()).toBe('Pellorin v0.8.0')
    expect(isOn(switchOf(wrapper, 'alwaysOnTop'))).toBe(true)
    expect(isOn(switchOf(wrapper, 'autostart'))).toBe(true)
    expect(isOn(switchOf(wrapper, 'phraseShortcuts'))).toBe(false)
    const field = wrapper.find('#settings-hotkey')
    expect(field.element.value).toBe('')
    expect(field.attributes('placeholder')).toBe('Press hotkey')
    expect(wrapper.find('.clear-hotkey').exists()).toBe(false)
    expect(wrapper.find('.sync-block').exists()).toBe(false)
    expect(fake.callsOf('check_dirty_data')).toEqual([])
    expect(wrapper.find('.backup-section').exists()).toBe(true)
  })

  it('shows the registered hotkey, and keeps the initial values of the reads that fail', async () => {
    globalShortcutService.currentShortcut = 'Ctrl+Shift+K'
    for (const cmd of ['plugin:app|version', 'plugin:window|is_always_on_top', 'plugin:autostart|is_enabled']) {
      fake.on(cmd, () => { throw 'not available' })
    }
    await open()
    expect(wrapper.find('#settings-hotkey').element.value).toBe('Ctrl+Shift+K')
    expect(wrapper.find('.app-version').text()).toBe('Pellorin v')
    expect(isOn(switchOf(wrapper, 'alwaysOnTop'))).toBe(true)
    expect(isOn(switchOf(wrapper, 'autostart'))).toBe(false)
    expect(console.error).toHaveBeenCalledWith('Failed to get app version:', 'not available')
  })
})

describe('switches', () => {
  const cases = [
    {
      name: 'alwaysOnTop', command: 'plugin:window|set_always_on_top', args: { label: 'main', value: false },
      on: false, toast: null,
    },
    { name: 'autostart', command: 'plugin:autostart|enable', args: {}, on: true, toast: null },
    {
      name: 'attachToBrowser', command: 'set_attach_to_browser', args: { include_browsers: true }, on: true,
      stored: ['attachToBrowser', 'true'], toast: ['Browser attachment enabled', 'success'],
    },
    {
      name: 'aiReply', command: 'selection_start', args: {}, on: true, stored: ['aiReplyEnabled', 'true'],
      toast: ['AI reply enabled, login required to take effect', 'info'],
    },
    {
      name: 'sendAfterTranslate', on: false,
      stored: ['translate_settings', '{"targetLanguage":"en","sendAfterTranslate":false}'],
      toast: ['Send after translate disabled', 'success'],
    },
    { name: 'phraseShortcuts', on: false, stored: ['phraseShortcutsEnabled', 'false'], toast: null },
  ]

  it.each(cases)('$name', async ({ name, command, args, on, stored, toast }) => {
    await open()
    await switchOf(wrapper, name).trigger('click')
    await flushPromises()
    expect(isOn(switchOf(wrapper, name))).toBe(on)
    if (command) expect(fake.callsOf(command)).toEqual([args])
    if (stored) expect(localStorage.getItem(stored[0])).toBe(stored[1])
    expect(toastOf(wrapper)).toEqual(toast)
  })

  it.each([
    ['alwaysOnTop', 'plugin:window|set_always_on_top', true, null],
    ['autostart', 'plugin:autostart|enable', false, null],
    ['attachToBrowser', 'set_attach_to_browser', false, ['Failed to set browser attachment', 'error']],
    ['aiReply', 'selection_start', false, ['AI reply setting failed', 'error']],
  ])('%s keeps its place when the change fails', async (name, command, on, toast) => {
    fake.on(command, () => { throw 'refused' })
    await open()
    await switchOf(wrapper, name).trigger('click')
    await flushPromises()
    expect(isOn(switchOf(wrapper, name))).toBe(on)
    expect(toastOf(wrapper)).toEqual(toast)
    expect(localStorage.getItem('attachToBrowser')).toBeNull()
  })

  it('AI reply for a signed-in user, and turned off', async () => {
    fake.on('check_dirty_data', false)
    await open({ signedIn: true })
    await switchOf(wrapper, 'aiReply').trigger('click')
    await flushPromises()
    expect(toastOf(wrapper)).toEqual(['AI reply enabled', 'success'])
    await switchOf(wrapper, 'aiReply').trigger('click')
    await flushPromises()
    expect(fake.callsOf('selection_stop')).toEqual([{}])
    expect(toastOf(wrapper)).toEqual(['AI reply disabled', 'success'])
    expect(localStorage.getItem('aiReplyEnabled')).toBe('false')
  })

  it('phrase hotkeys switched back on registers the phrases again', async () => {
    state.store.phrases = [{ id: 'p1', text: 'hi', hotkey: ' Ctrl+1 ', group_id: 'g' }]
    globalShortcutService.phraseShortcutsEnabled = false
    await open()
    await switchOf(wrapper, 'phraseShortcuts').trigger('click')
    await flushPromises()
    expect(localStorage.getItem('phraseShortcutsEnabled')).toBe('true')
    expect(fake.callsOf('plugin:global-shortcut|register').map((a) => a.shortcuts)).toEqual([['Ctrl+1']])
  })
})

describe('selects', () => {
  it('theme: dark and light stored as chosen, system resolved once by the media query', async () => {
    await open()
    const select = wrapper.find('#settings-theme')
    await select.setValue('dark')
    expect(localStorage.getItem('theme')).toBe('dark')
    expect(document.documentElement.classList.contains('dark')).toBe(true)
    window.matchMedia = vi.fn(() => ({ matches: false }))
    await select.setValue('system')
    expect(window.matchMedia).toHaveBeenCalledWith('(prefers-color-scheme: dark)')
    expect(localStorage.getItem('theme')).toBe('light')
    expect(document.documentElement.classList.contains('dark')).toBe(false)
    expect(select.element.value).toBe('system')
    delete window.matchMedia
  })

  it('the theme select opens on the applied theme', async () => {
    state.store // the theme store is created by the view
    const { useThemeStore } = await import('../../shell/stores/theme.js')
    useThemeStore().setTheme('dark')
    await open()
    expect(wrapper.find('#settings-theme').element.value).toBe('dark')
  })

  it('language: the whole page changes at once and the code is stored', async () => {
    await open()
    const options = wrapper.findAll('#settings-language option').map((o) => [o.element.value, o.text()])
    expect(options).toEqual([['en', 'English'], ['zh-CN', '简体中文'], ['zh-TW', '繁體中文'], ['ko', '한국어'], ['ja', '日本語']])
    await wrapper.find('#settings-language').setValue('ja')
    // The table is fetched first; then texts and language change together.
    await until(() => expect(i18n.global.locale.value).toBe('ja'))
    expect(state.store.locale).toBe('ja')
    expect(localStorage.getItem('locale')).toBe('ja')
    expect(wrapper.find('h2').text()).toBe(i18n.global.t('settings.title'))
    expect(wrapper.find('h2').text()).not.toBe('Settings')
    expect(localStorage.getItem('language')).toBeNull()
  })

  it('target language: stored with the translation settings', async () => {
    await open()
    const select = wrapper.find('#settings-target-language')
    expect(select.findAll('option').map((o) => o.element.value)).toEqual(['zh', 'zh-tw', 'en', 'ko', 'ja', 'ru', 'vi', 'th', 'hi'])
    await select.setValue('zh-tw')
    expect(JSON.parse(localStorage.getItem('translate_settings'))).toEqual({ targetLanguage: 'zh-tw', sendAfterTranslate: true })
    expect(toastOf(wrapper)).toEqual(['Translation settings saved', 'success'])
  })
})

describe('show/hide hotkey', () => {
  const key = (field, init) => field.trigger('keydown', init)
  const registered = () => fake.callsOf('plugin:global-shortcut|register').map((a) => a.shortcuts[0])

  it('records only combinations the hotkey facility can take, modifiers in a fixed order', async () => {
    await open()
    const field = wrapper.find('#settings-hotkey')
    await key(field, { key: 'k' })
    await key(field, { key: 'Control', ctrlKey: true })
    await key(field, { key: 'Shift', ctrlKey: true, shiftKey: true })
    await key(field, { key: 'A', shiftKey: true })
    await flushPromises()
    expect(registered()).toEqual([])
    expect(field.element.value).toBe('')

    await key(field, { key: 'k', altKey: true, shiftKey: true, ctrlKey: true })
    await flushPromises()
    expect(registered()).toEqual(['Ctrl+Shift+Alt+K'])
    expect(field.element.value).toBe('Ctrl+Shift+Alt+K')
    expect(localStorage.getItem('globalHotkey')).toBe('Ctrl+Shift+Alt+K')
    expect(wrapper.find('.clear-hotkey').exists()).toBe(true)

    await key(field, { key: 'F5', ctrlKey: true })
    await flushPromises()
    expect(field.element.value).toBe('Ctrl+F5')
  })

  it.each([
    [{ key: 'F5' }, 'Use Ctrl, Alt or Meta with the key'],
    [{ key: 'v', ctrlKey: true }, 'Pellorin sends this combination itself to paste and send; choose another'],
    [{ key: 'Unidentified', ctrlKey: true, shiftKey: true }, 'This key cannot be used in a hotkey'],
  ])('refuses %j as the phrase editor does, and says why', async (press, message) => {
    await open()
    const field = wrapper.find('#settings-hotkey')
    await key(field, press)
    await flushPromises()
    expect(registered()).toEqual([])
    expect(field.element.value).toBe('')
    expect(toastOf(wrapper)).toEqual([message, 'error'])
  })

  it('while the field has the focus the show/hide hotkey is released, so the field gets it', async () => {
    const held = new Set()
    fake.on('plugin:global-shortcut|register', ({ shortcuts: [t] }) => { held.add(t) })
    fake.on('plugin:global-shortcut|unregister', ({ shortcuts: [t] }) => { held.delete(t) })
    fake.on('plugin:global-shortcut|is_registered', ({ shortcut }) => held.has(shortcut))
    await globalShortcutService.register('Ctrl+Shift+H')
    await open()
    const field = wrapper.find('#settings-hotkey')
    await field.trigger('focus')
    await flushPromises()
    expect([...held]).toEqual([])
    await field.trigger('blur')
    await flushPromises()
    expect(held.has('Ctrl+Shift+H')).toBe(true)
    // The window losing the focus counts as leaving the field.
    await field.trigger('focus')
    await flushPromises()
    expect(held.has('Ctrl+Shift+H')).toBe(false)
    window.dispatchEvent(new Event('blur'))
    await flushPromises()
    expect(held.has('Ctrl+Shift+H')).toBe(true)
  })

  it('keeps the key from acting: Tab stays in the field', async () => {
    await open()
    const event = new KeyboardEvent('keydown', { key: 'Tab', cancelable: true })
    wrapper.find('#settings-hotkey').element.dispatchEvent(event)
    expect(event.defaultPrevented).toBe(true)
  })

  it('a refused combination leaves the field on the hotkey still registered', async () => {
    await open()
    const field = wrapper.find('#settings-hotkey')
    await key(field, { key: 'j', ctrlKey: true })
    await flushPromises()
    fake.on('plugin:global-shortcut|register', () => { throw 'HotKey already registered' })
    await key(field, { key: 'l', ctrlKey: true })
    await flushPromises()
    expect(field.element.value).toBe('Ctrl+J')
    expect(localStorage.getItem('globalHotkey')).toBe('Ctrl+J')
    expect(console.error).toHaveBeenCalledWith('Failed to register hotkey:', 'HotKey already registered')
  })

  it('the same combination again changes nothing', async () => {
    globalShortcutService.currentShortcut = 'Ctrl+K'
    await open()
    await key(wrapper.find('#settings-hotkey'), { key: 'k', ctrlKey: true })
    await flushPromises()
    expect(registered()).toEqual([])
    expect(wrapper.find('#settings-hotkey').element.value).toBe('Ctrl+K')
  })

  it('clear empties the field and the stored hotkey; a failed clear keeps both', async () => {
    globalShortcutService.currentShortcut = 'Ctrl+K'
    localStorage.setItem('globalHotkey', 'Ctrl+K')
    fake.on('plugin:global-shortcut|is_registered', true)
    fake.on('plugin:global-shortcut|unregister', () => { throw 'busy' })
    await open()
    await wrapper.find('.clear-hotkey').trigger('click')
    await flushPromises()
    expect(wrapper.find('#settings-hotkey').element.value).toBe('Ctrl+K')
    expect(localStorage.getItem('globalHotkey')).toBe('Ctrl+K')

    fake.on('plugin:global-shortcut|unregister', null)
    await wrapper.find('.clear-hotkey').trigger('click')
    await flushPromises()
    expect(wrapper.find('#settings-hotkey').element.value).toBe('')
    expect(localStorage.getItem('globalHotkey')).toBeNull()
    expect(wrapper.find('.clear-hotkey').exists()).toBe(false)
  })
})

describe('show/hide hotkey and the phrase hotkeys', () => {
  const isolated = (text) => `\u2068${text}\u2069`
  const key = (field, init) => field.trigger('keydown', init)

  it('taking a phrase\'s combination says which phrase loses it', async () => {
    state.store.phrases = [
      { id: 'p1', text: 'Hello', title: 'Greeting', hotkey: 'Control+Alt+1', group_id: 'g' },
      { id: 'p2', text: 'Bye', title: 'Goodbye', hotkey: 'Ctrl+Alt+1', group_id: 'g' },
    ]
    await open()
    const field = wrapper.find('#settings-hotkey')
    await key(field, { key: '1', ctrlKey: true, altKey: true })
    await flushPromises()
    expect(field.element.value).toBe('Ctrl+Alt+1')
    expect(toastOf(wrapper)).toEqual([
      `${isolated('Ctrl+Alt+1')} now shows and hides the window; the phrase “${isolated('Greeting')}” no longer has it`, 'info'])
    await key(field, { key: '2', ctrlKey: true, altKey: true })
    await flushPromises()
    expect(field.element.value).toBe('Ctrl+Alt+2')
  })

  it('records Super with a key as Meta and registers it', async () => {
    await open()
    const field = wrapper.find('#settings-hotkey')
    await key(field, { key: 'Super' })
    await key(field, { key: 'v' })
    await flushPromises()
    expect(fake.callsOf('plugin:global-shortcut|register').map((a) => a.shortcuts[0])).toEqual(['Meta+V'])
    expect(field.element.value).toBe('Meta+V')
  })

  it('a combination pressed before the grabs are released is registered from the field', async () => {
    const held = fake.answerShortcuts()
    window.sendPhraseText = vi.fn()
    state.store.phrases = [{ id: 'p1', text: 'Hello', title: 'Greeting', hotkey: 'Ctrl+Alt+1', group_id: 'g' }]
    await state.store.registerAllPhraseShortcuts()
    const grab = held.get('Ctrl+Alt+1')
    await open()
    const field = wrapper.find('#settings-hotkey')
    field.element.dispatchEvent(new FocusEvent('focus'))
    fake.push(grab, { shortcut: 'Ctrl+Alt+1', id: 1, state: 'Pressed' })
    await flushPromises()
    expect(field.element.value).toBe('Ctrl+Alt+1')
    expect(globalShortcutService.getCurrentShortcut()).toBe('Ctrl+Alt+1')
    expect(window.sendPhraseText).not.toHaveBeenCalled()
    field.element.dispatchEvent(new FocusEvent('blur'))
    await flushPromises()
    expect(globalShortcutService.phraseShortcuts.size).toBe(0)
    delete window.sendPhraseText
  })
})

describe('sync state of a signed-in user', () => {
  it.each([
    [true, 'Has Changes', 'dirty'],
    [false, 'Synced', 'synced'],
  ])('check answers %s: %s', async (answer, text, status) => {
    fake.on('check_dirty_data', answer)
    await open({ signedIn: true })
    const badge = wrapper.find('.sync-badge')
    expect([badge.text(), badge.attributes('data-status')]).toEqual([text, status])
    expect(fake.callsOf('check_dirty_data')).toEqual([{ user_id: 'u-1' }])
    expect(wrapper.find('.last-sync').exists()).toBe(false)
  })

  it('a check that cannot be made reads Unknown, not Synced', async () => {
    fake.on('check_dirty_data', () => { throw 'database is locked' })
    await open({ signedIn: true })
    expect(wrapper.find('.sync-badge').text()).toBe('Unknown')
  })

  it('shows the last sync time, the syncing line while a timed sync runs, and no sync control', async () => {
    fake.on('check_dirty_data', false)
    fake.on('get_last_sync_time', '2026-12-01T08:30:00.123+00:00')
    await open({ signedIn: true })
    expect(wrapper.find('.last-sync').text()).toBe(`Last Sync: ${new Date('2026-12-01T08:30:00.123Z').toLocaleString()}`)
    expect(wrapper.find('.syncing').exists()).toBe(false)
    state.store.isSyncing = true
    await flushPromises()
    expect(wrapper.find('.syncing').text()).toBe('Syncing...')
    expect(wrapper.find('.sync-block').text()).toContain('Auto sync enabled')
    expect(wrapper.find('.sync-block button').exists()).toBe(false)
  })
})

describe('AI reply help', () => {
  it('shows the usage while the pointer rests on the icon', async () => {
    await open()
    await wrapper.find('.ai-reply-help').trigger('mouseenter')
    expect(wrapper.find('.ai-reply-tooltip').text()).toBe(i18n.global.t('aiReply.usageInstructions'))
    await wrapper.find('.ai-reply-help').trigger('mouseleave')
    expect(wrapper.find('.ai-reply-tooltip').exists()).toBe(false)
  })
})
