import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { nextTick } from 'vue'
import { groups, mountDialog, resetStore, store, submitPastTheButton, text } from './editorHelpers.js'
import { fake } from '../support/fake_native.js'
import { globalShortcutService } from '../../shell/services/globalShortcut.js'

vi.mock('../../shell/stores/app.js', async () => {
  const helpers = await import('./editorHelpers.js')
  return { useAppStore: () => helpers.store }
})
vi.mock('../../shell/services/translate.js', async () => {
  const helpers = await import('./editorHelpers.js')
  return { aiActions: helpers.aiActions }
})

const { default: PhraseModal } = await import('../../phrases/PhraseModal.vue')
const { default: GroupModal } = await import('../../phrases/GroupModal.vue')

let wrapper
beforeEach(() => {
  resetStore()
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
  vi.restoreAllMocks()
})

const groupField = () => wrapper.find('#phrase-group')
const textField = () => wrapper.find('#phrase-text')
const hotkeyField = () => wrapper.find('#phrase-hotkey')
const submit = () => wrapper.find('button[type="submit"]').trigger('click')
const saved = () => wrapper.emitted('save')?.map(([record]) => record)
const options = () => wrapper.findAll('.group-option').map((o) => o.text())

const editedPhrase = {
  id: 'p1', user_id: 'guest', text: 'Hello\n\nfile:///tmp/a.png\n\nBye', title: 'Hi', title_color: '#FF6900',
  group_id: 'g-greet', hotkey: 'Ctrl+1', sort_order: 4, is_deleted: 0, deleted_at: null, is_dirty: 0,
  created_at: '2026-01-01T00:00:00Z', updated_at: '2026-01-02T00:00:00Z',
}

describe('phrase editor: new phrase', () => {
  it('starts empty and saves exactly the five fields of the form', async () => {
    wrapper = mountDialog(PhraseModal)
    expect(wrapper.find('h3').text()).toBe(text('phrases.addPhrase'))
    expect(groupField().element.value).toBe('')
    expect(wrapper.find('.color-display').element.style.backgroundColor).toBe('rgb(59, 130, 246)')
    await groupField().setValue('greet')
    expect(options()).toEqual(['Home - Greetings'])
    await groupField().trigger('keydown', { key: 'ArrowDown' })
    await groupField().trigger('keydown', { key: 'Enter' })
    expect(groupField().element.value).toBe('Home - Greetings')
    await textField().setValue('Good morning')
    await wrapper.find('#phrase-title').setValue('Morning')
    await submit()
    expect(saved()).toEqual([{ text: 'Good morning', title: 'Morning', title_color: '', group_id: 'g-greet', hotkey: '' }])
  })

  it.each([
    ['empty', ''],
    ['blank', '   '],
  ])('an %s group field saves nothing', async (_, value) => {
    wrapper = mountDialog(PhraseModal)
    await groupField().setValue(value)
    await textField().setValue('Text')
    await submit()
    expect(saved()).toBeUndefined()
    // Its own words, not the web view's "Match the requested format".
    expect(wrapper.find('.group-error').text()).toBe(text('phrases.groupRequired'))
  })

  it('the notice of a blank group stays when the field loses focus to Save', async () => {
    vi.useFakeTimers()
    wrapper = mountDialog(PhraseModal)
    await textField().setValue('Text')
    await groupField().setValue('  ')
    await groupField().trigger('blur')
    await submit()
    vi.advanceTimersByTime(150)
    await nextTick()
    expect(wrapper.find('.group-error').text()).toBe(text('phrases.groupRequired'))
  })

  it.each([
    ['a new phrase', undefined],
    ['an edited phrase', editedPhrase],
  ])('%s of no text or of blanks only is refused before saving, saying the text is empty', async (_, phrase) => {
    for (const blank of ['', '   ', ' \n\t \n']) {
      wrapper = mountDialog(PhraseModal, phrase ? { phrase } : {})
      if (!phrase) await groupField().setValue('Loose')
      await textField().setValue(blank)
      await submit()
      expect(saved()).toBeUndefined()
      expect(wrapper.find('.text-error').text()).toBe(text('phrases.textRequired'))
      await textField().setValue('Hello')
      expect(wrapper.find('.text-error').exists()).toBe(false)
      wrapper.unmount()
    }
    wrapper = null
  })

  it.each([
    ['greetings', 'g-greet'],
    ['HOME - GREETINGS', 'g-greet'],
    ['replies', 'g-replies'],
    ['home - replies', 'g-replies-home'],
    ['default category - loose', 'g-loose'],
  ])('typing %j and saving at once chooses %s', async (typed, id) => {
    wrapper = mountDialog(PhraseModal)
    await groupField().setValue(typed)
    await textField().setValue('x')
    await submit()
    expect(saved()[0].group_id).toBe(id)
    expect(groupField().element.value).toBe(typed)
  })

  it('a name that matches no group shows the error and blocks Save until the next input', async () => {
    vi.useFakeTimers()
    wrapper = mountDialog(PhraseModal)
    await groupField().setValue('Nope')
    await groupField().trigger('blur')
    vi.advanceTimersByTime(150)
    await nextTick()
    expect(wrapper.find('.group-error').text()).toBe(text('phrases.groupNotExistsError'))
    await textField().setValue('x')
    await submit()
    expect(saved()).toBeUndefined()
    await groupField().setValue('Loose')
    expect(wrapper.find('.group-error').exists()).toBe(false)
    await submit()
    expect(saved()[0].group_id).toBe('g-loose')
  })

  it('list keys: Down stops at the last row, Up leaves the list, Enter without a row does nothing, Escape closes', async () => {
    wrapper = mountDialog(PhraseModal)
    await groupField().setValue('e')
    const rows = () => wrapper.findAll('.group-option')
    const lit = () => rows().findIndex((r) => r.classes().includes('bg-[#3b82f6]'))
    for (let i = 0; i < 6; i++) await groupField().trigger('keydown', { key: 'ArrowDown' })
    expect(lit()).toBe(rows().length - 1)
    for (let i = 0; i < 6; i++) await groupField().trigger('keydown', { key: 'ArrowUp' })
    expect(lit()).toBe(-1)
    await groupField().trigger('keydown', { key: 'Enter' })
    expect(groupField().element.value).toBe('e')
    await groupField().trigger('keydown', { key: 'Escape' })
    expect(wrapper.find('.group-list').exists()).toBe(false)
  })

  it('loads the groups when the store has none', () => {
    store.groups = []
    wrapper = mountDialog(PhraseModal)
    expect(store.loadGroups).toHaveBeenCalledTimes(1)
  })

  it('Save is disabled while the host stores; Cancel and the cross close', async () => {
    wrapper = mountDialog(PhraseModal, { phrase: editedPhrase, saving: true })
    expect(wrapper.find('.save-button').attributes('disabled')).toBeDefined()
    submitPastTheButton(wrapper)
    expect(saved()).toBeUndefined()
    await wrapper.setProps({ saving: false })
    submitPastTheButton(wrapper)
    expect(saved()).toHaveLength(1)
    await wrapper.find('.cancel-button').trigger('click')
    await wrapper.find('.close-button').trigger('click')
    expect(wrapper.emitted('close')).toHaveLength(2)
  })
})

describe('phrase editor: editing', () => {
  it('opens with the phrase and saves it whole, the text exactly as loaded', async () => {
    wrapper = mountDialog(PhraseModal, { phrase: editedPhrase })
    expect(wrapper.find('h3').text()).toBe(text('phrases.editPhrase'))
    expect(groupField().element.value).toBe('Home - Greetings')
    expect(textField().element.value).toBe('Hello\nBye')
    expect(hotkeyField().element.value).toBe('Ctrl+1')
    expect(wrapper.find('.color-display').element.style.backgroundColor).toBe('rgb(255, 105, 0)')
    await submit()
    expect(saved()).toEqual([{ ...editedPhrase }])
  })

  it('a phrase whose group is not loaded cannot be saved until a group is chosen', async () => {
    wrapper = mountDialog(PhraseModal, { phrase: { ...editedPhrase, group_id: 'g-gone' } })
    expect(groupField().element.value).toBe('')
    await submit()
    expect(saved()).toBeUndefined()
    await groupField().setValue('Loose')
    await submit()
    expect(saved()[0].group_id).toBe('g-loose')
  })
})

describe('phrase editor: a group created on the spot', () => {
  it('takes the group that addGroup answers, not one looked up by name', async () => {
    const created = { id: 'g-new', name: 'Replies', color: '', category_id: 'c-work', sort_order: 0 }
    let finish
    store.addGroup = vi.fn(() => new Promise((resolve) => { finish = resolve }))
    wrapper = mountDialog(PhraseModal)
    await wrapper.find('.add-group-button').trigger('click')
    const nested = wrapper.findComponent(GroupModal)
    await nested.find('#group-name').setValue('Replies')
    await nested.find('#group-category').setValue('Work')
    await nested.find('button[type="submit"]').trigger('click')
    // The second Save, while the first is being stored.
    submitPastTheButton(nested)
    await flushPromises()
    expect(store.addGroup).toHaveBeenCalledTimes(1)
    expect(store.addGroup).toHaveBeenCalledWith({ name: 'Replies', color: '', category_id: 'c-work' })
    expect(nested.find('button[type="submit"]').attributes('disabled')).toBeDefined()
    finish(created)
    await flushPromises()
    expect(wrapper.findComponent(GroupModal).exists()).toBe(false)
    expect(groupField().element.value).toBe('Work - Replies')
    await textField().setValue('x')
    await submit()
    expect(saved()[0].group_id).toBe('g-new')
  })

  it('a failed creation leaves the nested dialog open with its input', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    store.addGroup = vi.fn(async () => { throw 'Failed to create group: disk full' })
    wrapper = mountDialog(PhraseModal)
    await wrapper.find('.add-group-button').trigger('click')
    const nested = wrapper.findComponent(GroupModal)
    await nested.find('#group-name').setValue('Fresh')
    await nested.find('button[type="submit"]').trigger('click')
    await flushPromises()
    expect(wrapper.findComponent(GroupModal).exists()).toBe(true)
    expect(nested.find('#group-name').element.value).toBe('Fresh')
    expect(console.error).toHaveBeenCalledWith('Failed to add group:', 'Failed to create group: disk full')
    expect(groupField().element.value).toBe('')
  })
})

describe('phrase editor: hotkey', () => {
  it.each([
    [[{ key: 'Control', ctrlKey: true }], ''],
    [[{ key: 'k', ctrlKey: true, shiftKey: true }], 'Ctrl+Shift+K'],
    [[{ key: 'F8' }], '', 'Use Ctrl, Alt or Meta with the key'],
    [[{ key: 'k' }], '', 'Use Ctrl, Alt or Meta with the key'],
    [[{ key: 'K', shiftKey: true }], '', 'Use Ctrl, Alt or Meta with the key'],
    [[{ key: 'v', ctrlKey: true }], '', 'Pellorin sends this combination itself to paste and send; choose another'],
    [[{ key: 'Unidentified', ctrlKey: true, shiftKey: true }], '', 'This key cannot be used in a hotkey'],
    [[{ key: '+', ctrlKey: true }], 'Ctrl++', ''],
    [[{ key: 'a', altKey: true }, { key: 'Tab', shiftKey: true }], 'Alt+A', 'Use Ctrl, Alt or Meta with the key'],
    [[{ key: 'Enter' }, { key: '2', ctrlKey: true }], 'Ctrl+2', ''],
  ])('presses %j record %j', async (presses, recorded, message = '') => {
    wrapper = mountDialog(PhraseModal)
    for (const press of presses) await hotkeyField().trigger('keydown', press)
    expect(hotkeyField().element.value).toBe(recorded)
    expect(wrapper.find('.hotkey-clear').exists()).toBe(recorded !== '')
    const error = wrapper.find('.hotkey-error')
    expect(error.exists() ? error.text() : '').toBe(message)
  })

  it('the field never fires a hotkey: while it has the focus every hotkey is released and it records', async () => {
    const held = new Map()
    fake.on('plugin:global-shortcut|register', ({ shortcuts: [t], handler }) => { held.set(t, handler) })
    fake.on('plugin:global-shortcut|unregister', ({ shortcuts: [t] }) => { held.delete(t) })
    fake.on('plugin:global-shortcut|is_registered', ({ shortcut }) => held.has(shortcut))
    window.sendPhraseText = vi.fn()
    await globalShortcutService.registerAllPhraseShortcuts(() => [{ id: 'p2', hotkey: 'Ctrl+Alt+1', text: 'other' }])
    expect([...held.keys()]).toEqual(['Ctrl+Alt+1'])
    wrapper = mountDialog(PhraseModal, { phrase: editedPhrase })
    await hotkeyField().trigger('focus')
    await flushPromises()
    expect([...held.keys()]).toEqual([])
    await hotkeyField().trigger('keydown', { key: '1', ctrlKey: true, altKey: true })
    expect(hotkeyField().element.value).toBe('Ctrl+Alt+1')
    wrapper.unmount()  // closed while the field has the focus
    wrapper = null
    await flushPromises()
    expect([...held.keys()]).toEqual(['Ctrl+Alt+1'])
    expect(window.sendPhraseText).not.toHaveBeenCalled()
    delete window.sendPhraseText
    await globalShortcutService.registerAllPhraseShortcuts(() => [])
  })

  it('swallows Tab and Enter, and the clear button empties the field', async () => {
    wrapper = mountDialog(PhraseModal, { phrase: editedPhrase })
    for (const key of ['Tab', 'Enter']) {
      const event = new KeyboardEvent('keydown', { key, cancelable: true, bubbles: true })
      hotkeyField().element.dispatchEvent(event)
      expect(event.defaultPrevented).toBe(true)
    }
    await wrapper.find('.hotkey-clear').trigger('click')
    expect(hotkeyField().element.value).toBe('')
    expect(wrapper.find('.hotkey-clear').exists()).toBe(false)
    await submit()
    expect(saved()[0].hotkey).toBe('')
  })
})

describe('phrase editor: a combination that something else holds', () => {
  const isolated = (text) => `\u2068${text}\u2069`
  const greeting = { ...editedPhrase, id: 'p-greet', title: 'Greeting', text: 'Hello, how can I help?', hotkey: 'Ctrl+Alt+1' }
  const goodbye = { ...editedPhrase, id: 'p-bye', title: '', text: 'Thanks for chatting with us.', hotkey: 'control+alt+2' }
  const error = () => (wrapper.find('.hotkey-error').exists() ? wrapper.find('.hotkey-error').text() : '')
  beforeEach(() => {
    store.phrases = [greeting, goodbye, { ...goodbye, id: 'p-bye-again', hotkey: 'Ctrl+Alt+2' }]
    globalShortcutService.currentShortcut = 'Ctrl+Shift+S'
  })
  afterEach(() => {
    globalShortcutService.currentShortcut = null
  })

  it.each([
    ['a new phrase', undefined, { key: '1', ctrlKey: true, altKey: true }, '',
      `${isolated('Ctrl+Alt+1')} is already the hotkey of “${isolated('Greeting')}”; choose another`],
    ['a new phrase, a holder without a title', undefined, { key: '2', ctrlKey: true, altKey: true }, '',
      `${isolated('Ctrl+Alt+2')} is already the hotkey of “${isolated('Thanks for chatting with us.')}”; choose another`],
    ['a new phrase, the show/hide hotkey', undefined, { key: 'S', ctrlKey: true, shiftKey: true }, '',
      `${isolated('Ctrl+Shift+S')} already shows and hides the window; choose another`],
    ['a new phrase, a free combination', undefined, { key: '3', ctrlKey: true, altKey: true }, 'Ctrl+Alt+3', ''],
    ['the holder itself', greeting, { key: '1', ctrlKey: true, altKey: true }, 'Ctrl+Alt+1', ''],
    ['another phrase with a hotkey of its own', goodbye, { key: '1', ctrlKey: true, altKey: true }, 'control+alt+2',
      `${isolated('Ctrl+Alt+1')} is already the hotkey of “${isolated('Greeting')}”; choose another`],
  ])('%s', async (_, phrase, press, value, message) => {
    wrapper = mountDialog(PhraseModal, { phrase })
    await hotkeyField().trigger('keydown', press)
    expect(hotkeyField().element.value).toBe(value)
    expect(error()).toBe(message)
    await submit()
    if (phrase) expect(saved()[0].hotkey).toBe(value)
  })

  it('a phrase whose hotkey an earlier phrase holds says so when it opens', async () => {
    wrapper = mountDialog(PhraseModal, { phrase: store.phrases[2] })
    expect(hotkeyField().element.value).toBe('Ctrl+Alt+2')
    expect(error()).toBe(`${isolated('Ctrl+Alt+2')} does nothing on this phrase: it sends “${isolated('Thanks for chatting with us.')}”`)
    wrapper.unmount()
    wrapper = mountDialog(PhraseModal, { phrase: goodbye })
    expect(error()).toBe('')
  })

  it('a combination pressed before the grabs are released goes to the field, and sends nothing', async () => {
    const held = fake.answerShortcuts()
    window.sendPhraseText = vi.fn()
    globalShortcutService.currentShortcut = null
    await globalShortcutService.registerAllPhraseShortcuts(() => store.phrases)
    const grabs = new Map(held)
    expect([...grabs.keys()]).toEqual(['Ctrl+Alt+1', 'Ctrl+Alt+2'])
    wrapper = mountDialog(PhraseModal, { phrase: greeting })
    const press = (hotkey) => fake.push(grabs.get(hotkey), { shortcut: hotkey, id: 1, state: 'Pressed' })
    hotkeyField().element.dispatchEvent(new FocusEvent('focus'))
    press('Ctrl+Alt+2')
    await nextTick()
    expect(error()).toBe(`${isolated('Ctrl+Alt+2')} is already the hotkey of “${isolated('Thanks for chatting with us.')}”; choose another`)
    await hotkeyField().trigger('keydown', { key: 'k', ctrlKey: true, altKey: true })
    press('Ctrl+Alt+1')
    await flushPromises()
    expect(hotkeyField().element.value).toBe('Ctrl+Alt+1')
    expect(error()).toBe('')
    expect(window.sendPhraseText).not.toHaveBeenCalled()
    wrapper.unmount()
    wrapper = null
    await flushPromises()
    delete window.sendPhraseText
    await globalShortcutService.registerAllPhraseShortcuts(() => [])
  })

  it('Super held with a key is recorded as Meta, also where the web view reports only the Super key\'s press', async () => {
    wrapper = mountDialog(PhraseModal)
    await hotkeyField().trigger('keydown', { key: 'Super' })
    await hotkeyField().trigger('keydown', { key: 'v' })
    expect(hotkeyField().element.value).toBe('Meta+V')
    await hotkeyField().trigger('keyup', { key: 'Super' })
    await hotkeyField().trigger('keydown', { key: 'b' })
    expect(hotkeyField().element.value).toBe('Meta+V')
    expect(error()).toBe('Use Ctrl, Alt or Meta with the key')
  })
})

describe('phrase editor: title', () => {
  it('a picked swatch becomes the title colour; the title field stops at 30', async () => {
    wrapper = mountDialog(PhraseModal, { phrase: editedPhrase })
    expect(wrapper.find('#phrase-title').attributes('maxlength')).toBe('30')
    await wrapper.find('.color-display').trigger('click')
    await wrapper.find('[data-color="#9900EF"]').trigger('click')
    await submit()
    expect(saved()[0].title_color).toBe('#9900EF')
  })

  it('uses the store groups in their order with the category labels', async () => {
    wrapper = mountDialog(PhraseModal)
    await groupField().trigger('focus')
    expect(options()).toEqual(groups.map((g) => ({
      'c-work': 'Work', 'c-home': 'Home',
    }[g.category_id] ?? text('categories.default')) + ' - ' + g.name))
  })
})
