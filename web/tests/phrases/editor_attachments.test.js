import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { defineComponent, h, nextTick } from 'vue'
import { fake } from '../support/fake_native.js'
import { mountDialog, resetStore, text } from './editorHelpers.js'

vi.mock('../../shell/stores/app.js', async () => {
  const helpers = await import('./editorHelpers.js')
  return { useAppStore: () => helpers.store }
})
vi.mock('../../shell/services/translate.js', async () => {
  const helpers = await import('./editorHelpers.js')
  return { aiActions: helpers.aiActions }
})
// The emoji picker as the library lays it out: a search field, then groups of
// emoji buttons, a group without a match hidden. `shown` names the emoji that
// the search leaves in view.
const pickerState = { shown: ['😀', '😃'] }
vi.mock('vue3-emoji-picker', () => ({
  default: defineComponent({
    props: ['native', 'disableSkinTones', 'theme', 'groupNames'],
    emits: ['select'],
    setup(props, { emit }) {
      const emoji = (i, className) =>
        h('button', { type: 'button', class: className, onClick: () => emit('select', { i }) }, i)
      const group = (list) => h('div', { class: 'v3-emojis', style: list.some((i) => pickerState.shown.includes(i)) ? {} : { display: 'none' } },
        list.map((i) => emoji(i, i === '😀' ? 'emoji-smile' : '')))
      return () => h('div', { class: 'fake-picker', 'data-theme': props.theme }, [
        h('div', { class: 'v3-search' }, [h('input', { type: 'text', class: 'fake-search' })]),
        h('div', { class: 'v3-body' }, [group(['🐶']), group(['😀', '😃'])]),
        h('span', { class: 'group-names' }, JSON.stringify(props.groupNames)),
      ])
    },
  }),
}))
vi.mock('vue3-emoji-picker/css', () => ({}))

const { default: PhraseModal } = await import('../../phrases/PhraseModal.vue')

let wrapper
beforeEach(() => {
  resetStore()
  pickerState.shown = ['😀', '😃']
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
  vi.restoreAllMocks()
})

const phrase = (body) => ({ id: 'p', text: body, title: '', title_color: '', group_id: 'g-loose', hotkey: '' })
const textField = () => wrapper.find('#phrase-text')
const chips = () => wrapper.findAll('.attachment-chip')
const chipNames = () => wrapper.findAll('.attachment-name').map((c) => c.text())
const formText = () => wrapper.vm.$.setupState.form.text
const submit = () => wrapper.find('button[type="submit"]').trigger('click')

describe('attachment lines in the editor', () => {
  it('shows the text without its files; saved untouched, the text stays as it was', async () => {
    const body = 'Hello\n\nfile:///home/u/a.png\n\nBye'
    wrapper = mountDialog(PhraseModal, { phrase: phrase(body) })
    expect(textField().element.value).toBe('Hello\nBye')
    expect(chipNames()).toEqual(['a.png'])
    expect(chips()[0].classes()).toContain('image-tag')
    await submit()
    expect(wrapper.emitted('save')[0][0].text).toBe(body)
  })

  it('typing rebuilds the text as the field, then the attachment lines', async () => {
    wrapper = mountDialog(PhraseModal, { phrase: phrase('Hello\n\nfile:///home/u/a.png\n\nBye') })
    await textField().setValue('Hello\nBye!')
    expect(formText()).toBe('Hello\nBye!\nfile:///home/u/a.png')
  })

  it('a blank or line break typed at the end stays in the field while typing', async () => {
    wrapper = mountDialog(PhraseModal, { phrase: phrase('Hi\nfile:///a/one.pdf') })
    await textField().setValue('Hi there\n')
    expect(textField().element.value).toBe('Hi there\n')
    expect(formText()).toBe('Hi there\n\nfile:///a/one.pdf')
    await wrapper.find('#phrase-title').setValue('T')
    expect(textField().element.value).toBe('Hi there\n')
  })

  it('a pasted attachment line leaves the field and its chip comes first', async () => {
    wrapper = mountDialog(PhraseModal, { phrase: phrase('Hi\nfile:///a/one.pdf') })
    await textField().setValue('Hi\n  file:///b/two.txt  \nthere')
    expect(textField().element.value).toBe('Hi\nthere')
    expect(chipNames()).toEqual(['two.txt', 'one.pdf'])
    expect(formText()).toBe('Hi\n  file:///b/two.txt  \nthere\nfile:///a/one.pdf')
    await textField().setValue('Hi\nthere.')
    expect(formText()).toBe('Hi\nthere.\nfile:///b/two.txt\nfile:///a/one.pdf')
  })

  it('text before "file://" on a line is text; a path ending in a separator is "Unknown File"', async () => {
    wrapper = mountDialog(PhraseModal, { phrase: phrase('see file:///x.png\nfile://C:\\docs\\') })
    expect(textField().element.value).toBe('see file:///x.png')
    expect(chipNames()).toEqual(['Unknown File'])
  })

  it('removing a chip rewrites the text; of two equal lines one goes', async () => {
    wrapper = mountDialog(PhraseModal, { phrase: phrase('file:///a.pdf\nText\n\nfile:///a.pdf\nfile:///b.pdf') })
    await wrapper.findAll('.attachment-remove')[1].trigger('click')
    expect(formText()).toBe('Text\nfile:///a.pdf\nfile:///b.pdf')
    await wrapper.findAll('.attachment-remove')[0].trigger('click')
    await wrapper.findAll('.attachment-remove')[0].trigger('click')
    expect(formText()).toBe('Text')
    expect(wrapper.find('.attachment-chips').exists()).toBe(false)
  })

  it('a phrase of attachment lines alone cannot be saved until text is typed', async () => {
    wrapper = mountDialog(PhraseModal, { phrase: phrase('file:///only.pdf') })
    expect(textField().element.value).toBe('')
    await submit()
    expect(wrapper.emitted('save')).toBeUndefined()
    await textField().setValue('Now')
    await submit()
    expect(wrapper.emitted('save')[0][0].text).toBe('Now\nfile:///only.pdf')
  })
})

describe('inserting files and pictures', () => {
  it.each([
    ['.image-button', { multiple: false, filters: [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'bmp'] }] }],
    ['.file-button', { multiple: false }],
  ])('%s adds the chosen path as a line after the text', async (button, options) => {
    fake.on('plugin:dialog|open', () => 'C:\\Users\\u\\My Pics\\cat.PNG')
    wrapper = mountDialog(PhraseModal, { phrase: phrase('Look\n\n') })
    await wrapper.find(button).trigger('click')
    await flushPromises()
    expect(fake.callsOf('plugin:dialog|open')).toEqual([{ options }])
    expect(formText()).toBe('Look\nfile://C:\\Users\\u\\My Pics\\cat.PNG')
    expect(chipNames()).toEqual(['cat.PNG'])
  })

  it.each([
    ['.image-button', '/home/u/pic\nx.png'],
    ['.file-button', '/home/u/notes\r.txt'],
    ['.file-button', '/home/u/report.pdf '],
    ['.file-button', '/home/u/report.pdf\t'],
    ['.image-button', '/home/u/cat.png\u00a0'],
    ['.file-button', '/home/u/report.pdf\u0085'],
    ['.image-button', 'C:\\Users\\u\\\u3000cat.png'],
    ['.file-button', '/home/u/\ufeffreport.pdf'],
  ])('%s refuses %j, a name with a line break or white space at an end, with a message, and adds nothing', async (button, path) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    fake.on('plugin:dialog|open', () => path)
    wrapper = mountDialog(PhraseModal, { phrase: phrase('Look\nfile:///a/one.pdf') })
    await wrapper.find(button).trigger('click')
    await flushPromises()
    expect(formText()).toBe('Look\nfile:///a/one.pdf')
    expect(chipNames()).toEqual(['one.pdf'])
    expect(wrapper.find('.attachment-error').text()).toBe(text('phrases.attachmentNameRefused'))
    fake.on('plugin:dialog|open', () => '/home/u/pic.png')
    await wrapper.find(button).trigger('click')
    await flushPromises()
    expect(chipNames()).toEqual(['one.pdf', 'pic.png'])
    expect(wrapper.find('.attachment-error').exists()).toBe(false)
  })

  it.each([
    ['file:///home/u/pic\rx.png', true],
    ['Hi\r\nfile:///home/u/pic.png\r\n', false],
    ['see file:///a\rb', false],
    ['file:///home/u/report.pdf ', true],
    ['Hi\nfile:///home/u/report.pdf\u00a0\r\nBye', true],
    ['file:///home/u/\u2003report.pdf', true],
    ['  file:///home/u/report.pdf\r\n', false],
  ])('a paste of %j is refused for a carriage return in a path or white space at an end of the name: %s', async (pasted, refused) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    wrapper = mountDialog(PhraseModal, { phrase: phrase('Look') })
    const event = new Event('paste', { bubbles: true, cancelable: true })
    Object.defineProperty(event, 'clipboardData', { value: { getData: (type) => (type === 'text/plain' ? pasted : '') } })
    textField().element.dispatchEvent(event)
    await nextTick()
    expect(event.defaultPrevented).toBe(refused)
    expect(wrapper.find('.attachment-error').exists()).toBe(refused)
  })

  it('a cancelled or failed choice adds nothing', async () => {
    fake.on('plugin:dialog|open', () => null)
    wrapper = mountDialog(PhraseModal, { phrase: phrase('Look') })
    await wrapper.find('.file-button').trigger('click')
    fake.on('plugin:dialog|open', () => { throw 'dialog broke' })
    await wrapper.find('.image-button').trigger('click')
    await flushPromises()
    expect(formText()).toBe('Look')
    expect(console.error).toHaveBeenCalledWith('Failed to select image:', 'dialog broke')
    expect(console.error).toHaveBeenCalledTimes(1)
  })

  it('a click on a chip opens the file by its plain path; a failure is only logged', async () => {
    fake.on('plugin:opener|open_path', () => { throw 'no handler' })
    wrapper = mountDialog(PhraseModal, { phrase: phrase('x\nfile://C:\\a\\report.pdf') })
    await wrapper.find('.attachment-name').trigger('click')
    await flushPromises()
    expect(fake.callsOf('plugin:opener|open_path')).toEqual([{ path: 'C:\\a\\report.pdf' }])
    expect(console.error).toHaveBeenCalledWith('Failed to open file:', 'no handler')
  })
})

describe('picture preview', () => {
  const body = 'x\nfile:///p/cat.png\nfile:///p/notes.txt'

  it('asks for the picture after 500 ms on an image chip and shows it above the chip', async () => {
    vi.useFakeTimers()
    fake.on('get_image_base64', () => 'data:image/png;base64,AAAA')
    wrapper = mountDialog(PhraseModal, { phrase: phrase(body) })
    await chips()[0].trigger('mouseenter')
    vi.advanceTimersByTime(499)
    expect(fake.callsOf('get_image_base64')).toEqual([])
    vi.advanceTimersByTime(1)
    await flushPromises()
    expect(fake.callsOf('get_image_base64')).toEqual([{ file_path: '/p/cat.png' }])
    const preview = wrapper.find('.image-preview-overlay img')
    expect(preview.attributes('src')).toBe('data:image/png;base64,AAAA')
    expect(preview.attributes('alt')).toBe('Image Preview')
    await chips()[0].trigger('mouseleave')
    expect(wrapper.find('.image-preview-overlay').exists()).toBe(false)
  })

  it('no request for a file chip; an answer after the pointer left is dropped; a failure is logged', async () => {
    vi.useFakeTimers()
    let answer
    fake.on('get_image_base64', () => new Promise((resolve) => { answer = resolve }))
    wrapper = mountDialog(PhraseModal, { phrase: phrase(body) })
    await chips()[1].trigger('mouseenter')
    vi.advanceTimersByTime(600)
    expect(fake.callsOf('get_image_base64')).toEqual([])
    await chips()[0].trigger('mouseenter')
    vi.advanceTimersByTime(500)
    await chips()[0].trigger('mouseleave')
    answer('data:image/png;base64,AAAA')
    await flushPromises()
    expect(wrapper.find('.image-preview-overlay').exists()).toBe(false)

    fake.on('get_image_base64', () => { throw 'File does not exist: /p/cat.png' })
    await chips()[0].trigger('mouseenter')
    vi.advanceTimersByTime(500)
    await flushPromises()
    expect(console.error).toHaveBeenCalledWith('Failed to load image preview:', 'File does not exist: /p/cat.png')
  })
})

describe('emoji', () => {
  async function openPicker() {
    await wrapper.find('.emoji-button').trigger('click')
    await flushPromises()
    await nextTick()
    return wrapper.find('.fake-picker')
  }

  it('replaces the selection, puts the caret after it and closes the picker', async () => {
    wrapper = mountDialog(PhraseModal, { phrase: phrase('Hello world\nfile:///a.pdf') })
    const field = textField().element
    field.setSelectionRange(6, 11)
    const picker = await openPicker()
    expect(picker.attributes('data-theme')).toBe('light')
    expect(JSON.parse(picker.find('.group-names').text()).flags).toBe(text('emojiGroups.flags'))
    await picker.find('.emoji-smile').trigger('click')
    expect(formText()).toBe('Hello 😀\nfile:///a.pdf')
    expect(wrapper.find('.fake-picker').exists()).toBe(false)
    await new Promise((resolve) => setTimeout(resolve, 5))
    expect(document.activeElement).toBe(field)
    expect([field.selectionStart, field.selectionEnd]).toEqual([8, 8])
  })

  it.each([
    ['picks the first emoji shown', ['😀', '😃'], 'Hi😀', false],
    ['does nothing when no emoji is shown', [], 'Hi', true],
  ])('Enter in the search field %s and never saves the phrase', async (_, shown, expected, stillOpen) => {
    pickerState.shown = shown
    wrapper = mountDialog(PhraseModal, { phrase: phrase('Hi') })
    textField().element.setSelectionRange(2, 2)
    const picker = await openPicker()
    const enter = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true })
    picker.find('.fake-search').element.dispatchEvent(enter)
    await flushPromises()
    expect(enter.defaultPrevented).toBe(true)
    expect(formText()).toBe(expected)
    expect(wrapper.find('.fake-picker').exists()).toBe(stillOpen)
    expect(wrapper.emitted('save')).toBeUndefined()
  })

  it('a click inside the picker keeps it; outside closes it; the button toggles it', async () => {
    wrapper = mountDialog(PhraseModal)
    const picker = await openPicker()
    await picker.find('.fake-search').trigger('click')
    expect(wrapper.find('.fake-picker').exists()).toBe(true)
    await wrapper.find('.emoji-button').trigger('click')
    expect(wrapper.find('.fake-picker').exists()).toBe(false)
    await openPicker()
    await textField().trigger('click')
    expect(wrapper.find('.fake-picker').exists()).toBe(false)
  })
})
