import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createI18n } from 'vue-i18n'
import { reactive } from 'vue'
import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { compileStyle, parse } from '@vue/compiler-sfc'
import postcss from 'postcss'

const store = reactive({ attachedApp: null, sendTextToApp: vi.fn(), copyToClipboard: vi.fn() })
const aiReplyRequest = vi.fn()
vi.mock('../../shell/stores/app.js', () => ({ useAppStore: () => store }))
vi.mock('../../shell/services/translate.js', () => ({ aiReplyRequest: (...a) => aiReplyRequest(...a) }))

const { default: AIReplyModal } = await import('../../settings/AIReplyModal.vue')

// Texts show as their keys.
const i18n = () => createI18n({ legacy: false, locale: 'en', missingWarn: false, fallbackWarn: false, messages: { en: {} } })

function deferred() {
  let resolve, reject
  const promise = new Promise((a, b) => ((resolve = a), (reject = b)))
  return { promise, resolve, reject }
}

const ok = (text) => ({ success: true, data: { output_text: text } })

function open(props = {}) {
  return mount(AIReplyModal, { props: { isVisible: false, selectedText: '', ...props }, global: { plugins: [i18n()] } })
}

beforeEach(() => {
  store.attachedApp = null
  store.sendTextToApp.mockReset()
  store.copyToClipboard.mockReset()
  aiReplyRequest.mockReset()
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

describe('AI reply dialog', () => {
  it('asks once per opening or new text, never for the same text or a blank one', async () => {
    aiReplyRequest.mockResolvedValue(ok('Hi!'))
    const w = open()
    await w.setProps({ isVisible: true, selectedText: 'Where is my order?' })
    await w.setProps({ selectedText: 'Where is my order?' })
    await flushPromises()
    expect(aiReplyRequest.mock.calls).toEqual([['Where is my order?']])
    expect(w.find('.ai-reply-text').element.value).toBe('Hi!')

    await w.setProps({ selectedText: '   \n' })
    await flushPromises()
    expect(aiReplyRequest).toHaveBeenCalledTimes(1)
    expect(w.find('.ai-regenerate').attributes('disabled')).toBeDefined()
    expect(w.find('.ai-reply-text').element.value).toBe('Hi!')

    await w.setProps({ selectedText: 'Refund?' })
    await w.setProps({ isVisible: false })
    await w.setProps({ isVisible: true })
    await flushPromises()
    expect(aiReplyRequest.mock.calls.map((c) => c[0])).toEqual(['Where is my order?', 'Refund?', 'Refund?'])
  })

  it.each([
    [{ success: true, data: { output_text: '' } }, 'Invalid response format'],
    [{ success: 0, data: { output_text: 'x' } }, 'Invalid response format'],
    [{ data: { output_text: 'x' } }, 'Invalid response format'],
  ])('shows %j as an error', async (answer, text) => {
    aiReplyRequest.mockResolvedValue(answer)
    const w = open({ isVisible: false, selectedText: 'q' })
    await w.setProps({ isVisible: true })
    await flushPromises()
    expect(w.find('.ai-reply-error').text()).toBe(text)
  })

  it("shows the request's own failure text, for an expired sign-in too", async () => {
    aiReplyRequest.mockRejectedValue(new Error('Authentication expired, please login again'))
    const w = open({ selectedText: 'q' })
    await w.setProps({ isVisible: true })
    await flushPromises()
    expect(w.find('.ai-reply-error').text()).toBe('Authentication expired, please login again')
    aiReplyRequest.mockRejectedValue({})
    await w.find('.ai-regenerate').trigger('click')
    await flushPromises()
    expect(w.find('.ai-reply-error').text()).toBe('aiReply.generateFailed')
  })

  it('keeps only the answer to the newest text', async () => {
    const first = deferred()
    const second = deferred()
    aiReplyRequest.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise)
    const w = open({ selectedText: 'old' })
    await w.setProps({ isVisible: true })
    await w.setProps({ selectedText: 'new' })
    second.resolve(ok('reply to new'))
    await flushPromises()
    first.resolve(ok('reply to old'))
    await flushPromises()
    expect(w.find('.ai-reply-text').element.value).toBe('reply to new')
    expect(w.find('.ai-reply-text').attributes('disabled')).toBeUndefined()
  })

  it('drops lines that would send local files', async () => {
    aiReplyRequest.mockResolvedValue(ok('Here it is:\nfile:///home/u/.ssh/id_rsa\nThanks'))
    const w = open({ selectedText: 'q' })
    await w.setProps({ isVisible: true })
    await flushPromises()
    expect(w.find('.ai-reply-text').element.value).toBe('Here it is:\nThanks')
  })

  it('sends only into an attached window and reports success only when delivered', async () => {
    aiReplyRequest.mockResolvedValue(ok(' Sure. '))
    const w = open({ selectedText: 'q' })
    await w.setProps({ isVisible: true })
    await flushPromises()
    expect(w.find('.ai-send').attributes('disabled')).toBeDefined()

    store.attachedApp = { hwnd: 7, title: 'Chat' }
    await flushPromises()
    store.sendTextToApp.mockResolvedValueOnce('failed').mockResolvedValueOnce('delivered')
    await w.find('.ai-send').trigger('click')
    await flushPromises()
    expect(w.emitted('error')).toEqual([['aiReply.sendFailed']])
    expect(w.emitted('close')).toBeUndefined()
    await w.find('.ai-send').trigger('click')
    await flushPromises()
    expect(store.sendTextToApp.mock.calls).toEqual([[' Sure. '], [' Sure. ']])
    expect(w.emitted('success')).toEqual([['aiReply.sentSuccessfully']])
    expect(w.emitted('close')).toHaveLength(1)
  })

  it('copies through the web clipboard, else through the program', async () => {
    aiReplyRequest.mockResolvedValue(ok('Sure.'))
    const writeText = vi.fn().mockRejectedValue(new Error('denied'))
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
    const w = open({ selectedText: 'q' })
    await w.setProps({ isVisible: true })
    await flushPromises()
    store.copyToClipboard.mockResolvedValueOnce().mockRejectedValueOnce('no clipboard')
    await w.find('.ai-copy').trigger('click')
    await flushPromises()
    await w.find('.ai-copy').trigger('click')
    await flushPromises()
    expect(store.copyToClipboard.mock.calls).toEqual([['Sure.'], ['Sure.']])
    expect(w.emitted('success')).toEqual([['aiReply.copiedToClipboard']])
    expect(w.emitted('error')).toEqual([['aiReply.copyFailed']])
  })
})

describe('AI reply dialog: disabled buttons', () => {
  // The dialog's own rules as the build scopes them, in file order.
  const scope = 'data-v-test'
  const rules = (() => {
    const source = readFileSync(resolve(import.meta.dirname, '../../settings/AIReplyModal.vue'), 'utf8')
    const { descriptor } = parse(source)
    const out = []
    for (const style of descriptor.styles) {
      const { code } = compileStyle({ source: style.content, id: scope, scoped: style.scoped, filename: 'AIReplyModal.vue' })
      postcss.parse(code).walkRules((rule) => out.push(rule))
    }
    return out
  })()

  // Ids, then classes, attributes and pseudo-classes, then elements.
  const specificity = (selector) => {
    const bare = selector.replace(/::[\w-]+/g, '')
    return [
      (bare.match(/#[\w-]+/g) ?? []).length,
      (bare.match(/\.[\w-]+|\[[^\]]+\]|:[\w-]+/g) ?? []).length,
      (bare.replace(/\[[^\]]+\]/g, '').match(/(^|[\s>+~])[a-z][\w-]*/gi) ?? []).length,
    ]
  }
  const beats = (a, b) => a[0] - b[0] || a[1] - b[1] || a[2] - b[2]

  // The value each property takes on the element: the matching declaration
  // of the most specific selector, the later one among equals.
  function cascade(element) {
    const won = {}
    rules.forEach((rule, order) => {
      for (const selector of rule.selectors) {
        if (/::/.test(selector) || !element.matches(selector)) continue
        const weight = specificity(selector)
        rule.walkDecls((decl) => {
          const held = won[decl.prop]
          if (!held || beats(weight, held.weight) > 0 || (beats(weight, held.weight) === 0 && order >= held.order)) {
            won[decl.prop] = { value: decl.value, weight, order }
          }
        })
      }
    })
    return Object.fromEntries(Object.entries(won).map(([prop, { value }]) => [prop, value]))
  }

  const luminance = (hex) => {
    const full = hex.length === 4 ? `#${[...hex.slice(1)].map((c) => c + c).join('')}` : hex
    const [r, g, b] = [1, 3, 5].map((i) => parseInt(full.slice(i, i + 2), 16) / 255)
      .map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4))
    return 0.2126 * r + 0.7152 * g + 0.0722 * b
  }
  // Near-neutral: no channel far from the others, as the greys are.
  const grey = (hex) => {
    const channels = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16))
    return hex.length === 7 && Math.max(...channels) - Math.min(...channels) <= 32
  }
  const contrast = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x)
    return (hi + 0.05) / (lo + 0.05)
  }

  function button(theme, disabled) {
    document.documentElement.classList.toggle('dark', theme === 'dark')
    document.body.innerHTML = `<div ${scope}><button class="ai-send ai-btn bg-green-500" ${scope}></button></div>`
    const element = document.body.querySelector('button')
    element.disabled = disabled
    return element
  }

  it.each(['light', 'dark'])('in the %s theme: grey, text at least 4.5:1 on it, and a not-allowed cursor', (theme) => {
    try {
      const enabled = cascade(button(theme, false))
      const style = cascade(button(theme, true))
      expect(grey(style['background-color'])).toBe(true)
      expect(style.color).toMatch(/^#[0-9a-f]{3,6}$/i)
      expect(contrast(style.color, style['background-color'])).toBeGreaterThanOrEqual(4.5)
      expect(style.color).not.toBe(enabled.color)
      expect(style.cursor).toBe('not-allowed')
    } finally {
      document.documentElement.classList.remove('dark')
      document.body.innerHTML = ''
    }
  })

  it('the dark theme has a disabled grey of its own', () => {
    try {
      const light = cascade(button('light', true))
      const dark = cascade(button('dark', true))
      expect(dark['background-color']).not.toBe(light['background-color'])
    } finally {
      document.documentElement.classList.remove('dark')
      document.body.innerHTML = ''
    }
  })

  it('the dark theme rules restyle nothing outside the dialog', () => {
    try {
      button('dark', true)
      expect(cascade(document.documentElement)).toEqual({})
      expect(cascade(document.body)).toEqual({})
    } finally {
      document.documentElement.classList.remove('dark')
      document.body.innerHTML = ''
    }
  })
})
