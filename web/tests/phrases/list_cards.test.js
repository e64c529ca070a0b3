// What a phrase card does: a click copies, a double click sends, translate
// sends, pastes or copies the translation and reports what happened, chips
// copy their files and preview pictures, the text line previews the text.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { fake } from '../support/fake_native.js'
import { errorTexts } from '../../shell/i18n/errors.js'
import { cards, en, group, mountTab, phrase, quietConsole } from './list_support.js'

const translate = vi.hoisted(() => ({ translateText: vi.fn() }))
vi.mock('../../shell/services/translate.js', () => ({ TranslateService: translate }))
vi.mock('../../shell/services/tokens.js', async () => (await import('../shell/store_helpers.js')).tokensModule)
vi.mock('../../shell/services/api.js', async () => (await import('../shell/store_helpers.js')).apiModule)
vi.mock('../../shell/services/globalShortcut.js', async () => (await import('../shell/store_helpers.js')).shortcutModule)
vi.mock('../../shell/services/update.js', async () => (await import('../shell/store_helpers.js')).updateModule)

const WINDOW = { title: 'Chat', hwnd: 77, process_name: 'telegram-desktop' }

const LIBRARY = () => ({
  groups: [group('g1', { name: 'Greetings' })],
  phrases: [
    phrase('a', { text: 'Hello\nfile:///home/u/pic.PNG', title: 'Hi', hotkey: 'Ctrl+1' }),
    phrase('b', { text: 'Second' }),
    phrase('only', { text: 'file:///home/u/doc.pdf\n  file:///home/u/x.png  ' }),
  ],
})

async function mountCards() {
  const mounted = await mountTab({ library: LIBRARY() })
  fake.on('copy_to_clipboard', () => null)
  fake.on('send_text_to_window', () => null)
  fake.on('paste_text_to_window', () => null)
  return mounted
}

const card = (wrapper, id) => wrapper.find(`[data-phrase-id="${id}"]`)
const body = (wrapper, id) => card(wrapper, id).find('.card-body')

beforeEach(() => {
  quietConsole()
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
  translate.translateText.mockReset()
})
afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
  vi.restoreAllMocks()
})

describe('click and double click', () => {
  it('a click copies the text without its attachment lines after 300 ms and shows the badge for 2 s', async () => {
    const { wrapper } = await mountCards()
    await body(wrapper, 'a').trigger('click')
    vi.advanceTimersByTime(299)
    expect(fake.callsOf('copy_to_clipboard')).toEqual([])
    vi.advanceTimersByTime(1)
    await flushPromises()
    expect(fake.callsOf('copy_to_clipboard')).toEqual([{ text: 'Hello' }])
    expect(wrapper.find('.copy-badge').text()).toBe(en.phrases.copyToClipboardSuccess)
    vi.advanceTimersByTime(2000)
    await flushPromises()
    expect(wrapper.find('.copy-badge').exists()).toBe(false)
  })

  it('a double click sends the whole text and copies nothing', async () => {
    const { wrapper, store } = await mountCards()
    store.attachedApp = WINDOW
    await body(wrapper, 'a').trigger('click')
    await body(wrapper, 'a').trigger('click')
    await body(wrapper, 'a').trigger('dblclick')
    vi.advanceTimersByTime(1000)
    await flushPromises()
    expect(fake.callsOf('send_text_to_window')).toEqual([{ hwnd: 77, text: 'Hello\nfile:///home/u/pic.PNG' }])
    expect(fake.callsOf('copy_to_clipboard')).toEqual([])
  })

  it('a double click that the chat did not take shows the failure', async () => {
    const { wrapper, store } = await mountCards()
    store.attachedApp = WINDOW
    fake.on('send_text_to_window', () => {
      throw 'Failed to paste into window: the window did not take the paste within 2 s, nothing more was sent'
    })
    await body(wrapper, 'a').trigger('dblclick')
    await flushPromises()
    expect(wrapper.emitted('show-error')).toEqual([
      ["Failed to send phrase: the chat did not take the paste. It may already be in the chat's field: look before sending again.", 10000],
    ])
  })

  it('a click on A and then on B within 300 ms copies only B', async () => {
    const { wrapper } = await mountCards()
    await body(wrapper, 'a').trigger('click')
    vi.advanceTimersByTime(100)
    await body(wrapper, 'b').trigger('click')
    vi.advanceTimersByTime(300)
    await flushPromises()
    expect(fake.callsOf('copy_to_clipboard')).toEqual([{ text: 'Second' }])
  })

  it('a phrase of attachments only copies nothing and says so', async () => {
    const { wrapper } = await mountCards()
    await body(wrapper, 'only').trigger('click')
    vi.advanceTimersByTime(300)
    await flushPromises()
    expect(fake.callsOf('copy_to_clipboard')).toEqual([])
    expect(wrapper.find('.copy-badge').exists()).toBe(false)
    expect(wrapper.emitted('show-error')).toHaveLength(1)
  })

  it('a failed copy shows no badge', async () => {
    const { wrapper } = await mountCards()
    fake.on('copy_to_clipboard', () => { throw 'clipboard busy' })
    await body(wrapper, 'b').trigger('click')
    vi.advanceTimersByTime(300)
    await flushPromises()
    expect(wrapper.find('.copy-badge').exists()).toBe(false)
    expect(wrapper.emitted('show-error')).toBeUndefined()
  })

  it('leaving the view drops a pending copy', async () => {
    const { wrapper } = await mountCards()
    await body(wrapper, 'b').trigger('click')
    wrapper.unmount()
    vi.advanceTimersByTime(1000)
    await flushPromises()
    expect(fake.callsOf('copy_to_clipboard')).toEqual([])
  })

  it('the send button sends without a window nothing and shows nothing', async () => {
    const { wrapper } = await mountCards()
    await card(wrapper, 'b').find('.send-button').trigger('click')
    await flushPromises()
    expect(fake.callsOf('send_text_to_window')).toEqual([])
    expect(wrapper.emitted('show-success')).toBeUndefined()
  })
})

describe('translation', () => {
  const SIGNED_IN = { id: 'u1', email: 'a@b.c', display_name: 'A', provider: 'email' }

  async function translateCard(setup) {
    const mounted = await mountCards()
    await mounted.store.setUser(SIGNED_IN)
    setup?.(mounted.store)
    await card(mounted.wrapper, 'a').find('.translate-button').trigger('click')
    await flushPromises()
    return mounted
  }

  const lastSuccess = (wrapper) => wrapper.emitted('show-success')?.at(-1)?.[0]
  const lastError = (wrapper) => wrapper.emitted('show-error')?.at(-1)?.[0]

  it('not signed in: asks to sign in and opens the sign-in dialog, no request', async () => {
    const { wrapper } = await mountCards()
    await card(wrapper, 'a').find('.translate-button').trigger('click')
    await flushPromises()
    expect(lastError(wrapper)).toBe(en.phrases.translateLoginRequired)
    expect(wrapper.find('.stub-LoginModal').exists()).toBe(true)
    expect(translate.translateText).not.toHaveBeenCalled()
  })

  it.each([
    // sendAfterTranslate, window attached -> command used, message
    ['send on, window attached', true, true, 'send_text_to_window', 'translateAndSent'],
    ['send on, no window: copied', true, false, 'copy_to_clipboard', 'translateCopied'],
    ['send off, window attached: pasted', false, true, 'paste_text_to_window', 'translatePasted'],
    ['send off, no window: copied', false, false, 'copy_to_clipboard', 'translateCopied'],
  ])('%s', async (_, sendAfter, attached, command, key) => {
    translate.translateText.mockResolvedValue({ translated_text: 'Bonjour' })
    const { wrapper } = await translateCard((store) => {
      store.translateSettings.sendAfterTranslate = sendAfter
      store.translateSettings.targetLanguage = 'fr'
      if (attached) store.attachedApp = WINDOW
    })
    expect(translate.translateText).toHaveBeenCalledWith('Hello', 'fr')
    expect(fake.callsOf(command).at(-1)).toMatchObject({ text: 'Bonjour' })
    expect(lastSuccess(wrapper)).toBe(en.phrases[key])
  })

  it('a send that fails is reported as a failure', async () => {
    translate.translateText.mockResolvedValue({ translated_text: 'Bonjour' })
    const { wrapper } = await translateCard((store) => {
      fake.on('send_text_to_window', () => { throw 'window gone' })
      store.attachedApp = WINDOW
      store.translateSettings.sendAfterTranslate = true
    })
    expect(lastSuccess(wrapper)).toBe(en.phrases.translating)
    expect(lastError(wrapper)).toBe(en.phrases.translateFailed)
  })

  it('attachment lines in the translation are dropped before it is sent', async () => {
    translate.translateText.mockResolvedValue({ translated_text: 'Bonjour\n  file:///etc/passwd\nà vous' })
    await translateCard((store) => {
      store.attachedApp = WINDOW
      store.translateSettings.sendAfterTranslate = true
    })
    expect(fake.callsOf('send_text_to_window')).toEqual([{ hwnd: 77, text: 'Bonjour\nà vous' }])
  })

  it.each([
    ['an empty translation', () => translate.translateText.mockResolvedValue({ translated_text: '' }), en.phrases.translateFailed],
    ['only attachment lines', () => translate.translateText.mockResolvedValue({ translated_text: 'file:///x' }), en.phrases.translateFailed],
    ['a service failure', () => translate.translateText.mockRejectedValue(new Error('down')), en.phrases.translateFailed],
    ['an expired sign-in', () => translate.translateText.mockRejectedValue(new Error(errorTexts.authExpired())), en.errors.auth.expired],
  ])('%s is reported', async (_, arrange, text) => {
    arrange()
    const { wrapper } = await translateCard()
    expect(lastError(wrapper)).toBe(text)
    expect(fake.callsOf('copy_to_clipboard')).toEqual([])
  })

  it('a phrase of attachments only has nothing to translate', async () => {
    const { wrapper, store } = await mountCards()
    await store.setUser(SIGNED_IN)
    await card(wrapper, 'only').find('.translate-button').trigger('click')
    await flushPromises()
    expect(lastError(wrapper)).toBe(en.phrases.translateNoContent)
    expect(translate.translateText).not.toHaveBeenCalled()
  })
})

describe('attachments and previews', () => {
  it('chips name the files; a click on a name copies the picture or the file', async () => {
    const { wrapper } = await mountCards()
    fake.on('copy_image_file_to_clipboard', () => null)
    fake.on('copy_file_to_clipboard', () => { throw 'File does not exist' })
    const names = card(wrapper, 'only').findAll('.attachment-name')
    expect(names.map((n) => n.text())).toEqual(['doc.pdf', 'x.png'])
    await names[1].trigger('click')
    await names[0].trigger('click')
    await flushPromises()
    expect(fake.callsOf('copy_image_file_to_clipboard')).toEqual([{ file_path: '/home/u/x.png' }])
    expect(fake.callsOf('copy_file_to_clipboard')).toEqual([{ file_path: '/home/u/doc.pdf' }])
    expect(wrapper.emitted('show-success')[0][0]).toBe('File \u2068x.png\u2069 copied to clipboard')
    expect(wrapper.emitted('show-error')[0][0]).toBe('Failed to copy file \u2068doc.pdf\u2069')
    vi.advanceTimersByTime(300)
    await flushPromises()
    expect(fake.callsOf('copy_to_clipboard')).toEqual([])
  })

  it('a picture chip previews after 500 ms; an answer after leaving the chip is dropped', async () => {
    const { wrapper } = await mountCards()
    let answer
    fake.on('get_image_base64', () => new Promise((r) => { answer = r }))
    const chip = card(wrapper, 'a').find('.attachment-chip')
    expect(chip.classes()).toContain('image-tag')
    await chip.trigger('mouseenter')
    vi.advanceTimersByTime(500)
    await flushPromises()
    expect(fake.callsOf('get_image_base64')).toEqual([{ file_path: '/home/u/pic.PNG' }])
    await chip.trigger('mouseleave')
    answer('data:image/png;base64,AAAA')
    await flushPromises()
    expect(wrapper.find('.image-preview-overlay').exists()).toBe(false)
    await chip.trigger('mouseenter')
    vi.advanceTimersByTime(500)
    await flushPromises()
    answer('data:image/png;base64,BBBB')
    await flushPromises()
    expect(wrapper.find('.preview-image').attributes('src')).toBe('data:image/png;base64,BBBB')
  })

  it('the text line previews the title and text after 300 ms, kept inside the window', async () => {
    const { wrapper } = await mountCards()
    const line = card(wrapper, 'a').find('.text-line')
    line.element.getBoundingClientRect = () => ({ left: 0, top: 20, width: 100, bottom: 40, right: 100, height: 20 })
    await line.trigger('mouseenter')
    vi.advanceTimersByTime(300)
    await flushPromises()
    const preview = card(wrapper, 'a').find('.text-preview')
    expect(preview.attributes('style')).toContain('left: 8px')
    expect(preview.attributes('style')).toContain('top: 48px')
    // Capped to the window below its top (jsdom's window is 768 high); a long text scrolls inside.
    expect(preview.attributes('style')).toContain(`max-height: ${window.innerHeight - 48 - 8}px`)
    expect(preview.attributes('style')).toContain('overflow-y: auto')
    expect(preview.text()).toContain('Hi')
    await line.trigger('mouseleave')
    expect(card(wrapper, 'a').find('.text-preview').exists()).toBe(false)
  })

  // The preview lets the pointer through: the wheel over its card scrolls a
  // preview longer than its box, and the list otherwise.
  it.each([
    // [case, preview shown, its content and box heights, wheel delta, unit, taken by the preview, scrollTop after]
    ['a long preview, pixels', true, [900, 300], 120, 0, true, 220],
    ['a long preview, lines', true, [900, 300], 3, 1, true, 148],
    ['a long preview, upwards', true, [900, 300], -40, 0, true, 60],
    ['a preview that fits', true, [200, 300], 120, 0, false, 100],
    ['no preview', false, null, 120, 0, false, null],
  ])('the wheel over the card: %s', async (_, shown, heights, deltaY, deltaMode, taken, scrollTop) => {
    const { wrapper } = await mountCards()
    const line = card(wrapper, 'a').find('.text-line')
    if (shown) {
      await line.trigger('mouseenter')
      vi.advanceTimersByTime(300)
      await flushPromises()
      const box = card(wrapper, 'a').find('.text-preview').element
      Object.defineProperty(box, 'scrollHeight', { value: heights[0] })
      Object.defineProperty(box, 'clientHeight', { value: heights[1] })
      box.scrollTop = 100
    }
    const wheel = new WheelEvent('wheel', { deltaY, deltaMode, bubbles: true, cancelable: true })
    line.element.dispatchEvent(wheel)
    expect(wheel.defaultPrevented).toBe(taken)
    if (shown) expect(card(wrapper, 'a').find('.text-preview').element.scrollTop).toBe(scrollTop)
  })
})

describe('the card', () => {
  it('shows the title badge in the default colour, the hotkey and the text without attachments', async () => {
    const { wrapper } = await mountCards()
    const a = card(wrapper, 'a')
    expect(a.find('.title-badge').attributes('style')).toContain('background-color: rgb(59, 130, 246)')
    expect(a.find('.hotkey-badge').attributes('title')).toBe('Shortcut: \u2068Ctrl+1\u2069')
    expect(a.find('.text-line').text()).toBe('Hello')
    expect(card(wrapper, 'only').find('.text-line').text()).toBe('')
    expect(cards(wrapper)).toHaveLength(3)
  })

  it('dims a hotkey that does not act, naming what holds its combination; the list order decides', async () => {
    const { shortcutModule } = await import('../shell/store_helpers.js')
    shortcutModule.globalShortcutService.getCurrentShortcut.mockImplementation(() => 'Ctrl+Q')
    try {
      const { wrapper, store } = await mountTab({ library: { groups: [group('g1')], phrases: [
        phrase('a', { text: 'Hello', title: 'Hi', hotkey: 'Ctrl+1' }),
        phrase('b', { text: 'Second', hotkey: 'control+1' }),
        phrase('q', { text: 'Quit', hotkey: 'Ctrl+Q' }),
      ] } })
      const badge = (id) => card(wrapper, id).find('.hotkey-badge')
      const inactive = () => ['a', 'b', 'q'].filter((id) => badge(id).classes().includes('hotkey-inactive'))
      expect(inactive()).toEqual(['b', 'q'])
      expect(badge('a').attributes('title')).toBe('Shortcut: \u2068Ctrl+1\u2069')
      expect(badge('b').attributes('title')).toBe('\u2068control+1\u2069 does nothing on this phrase: it sends “\u2068Hi\u2069”')
      expect(badge('b').text()).toBe('control+1')
      expect(badge('q').attributes('title')).toBe('\u2068Ctrl+Q\u2069 does nothing on this phrase: it shows and hides the window')
      // The order changes (a pin, say): the other phrase holds the combination now.
      store.phrases = [store.phrases[1], store.phrases[0], store.phrases[2]]
      await flushPromises()
      expect(inactive()).toEqual(['a', 'q'])
      expect(badge('a').attributes('title')).toBe('\u2068Ctrl+1\u2069 does nothing on this phrase: it sends “\u2068Second\u2069”')
    } finally {
      shortcutModule.globalShortcutService.getCurrentShortcut.mockImplementation(() => null)
    }
  })

  it("isolates a group's name from the count after it", async () => {
    const { wrapper } = await mountCards()
    const header = wrapper.find('[data-group-id="g1"] .group-header')
    expect(header.find('[dir="auto"]').text()).toBe('Greetings')
    expect(header.text()).toContain('(3)')
  })

  it('draws an invalid title colour in the default one, keeps a long hotkey inside the card, isolates user text', async () => {
    const { mount } = await import('@vue/test-utils')
    const { default: PhraseCard } = await import('../../phrases/PhraseCard.vue')
    const { createI18n } = await import('vue-i18n')
    const draw = (fields) => mount(PhraseCard, {
      props: { phrase: phrase('p', { text: '\u202Eevil', title: 'T', ...fields }), previewStyle: { top: '0px' } },
      global: { plugins: [createI18n({ legacy: false, locale: 'en', messages: { en } })] },
    })
    for (const [color, shown] of [
      ['not-a-colour', 'rgb(59, 130, 246)'], ['#12', 'rgb(59, 130, 246)'], ['url(x)', 'rgb(59, 130, 246)'],
      [null, 'rgb(59, 130, 246)'], ['', 'rgb(59, 130, 246)'], ['#ff0000', 'rgb(255, 0, 0)'], [' #0f0 ', 'rgb(0, 255, 0)'],
    ]) {
      const w = draw({ title_color: color })
      expect(w.find('.title-badge').attributes('style'), String(color)).toContain(`background-color: ${shown}`)
      expect(w.find('.text-preview .font-medium').attributes('style')).toContain(`color: ${shown}`)
    }
    const w = draw({ hotkey: 'Ctrl+Shift+Alt+Meta+' + 'F'.repeat(60), title_color: '#123456' })
    const badge = w.find('.hotkey-badge')
    expect(badge.classes()).toEqual(expect.arrayContaining(['min-w-0', 'max-w-[50%]', 'truncate']))
    expect(badge.classes()).not.toContain('flex-shrink-0')
    for (const css of ['.title-badge', '.hotkey-badge', '.text-line', '.text-preview .font-medium', '.text-preview .whitespace-pre-wrap']) {
      expect(w.find(css).attributes('dir'), css).toBe('auto')
    }
  })
})
