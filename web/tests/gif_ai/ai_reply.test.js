import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createI18n } from 'vue-i18n'
import { reactive } from 'vue'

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
