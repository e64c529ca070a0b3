import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { aiActions, mountDialog, resetStore, text } from './editorHelpers.js'
import { AuthExpired } from '../../shell/services/api.js'

vi.mock('../../shell/stores/app.js', async () => {
  const helpers = await import('./editorHelpers.js')
  return { useAppStore: () => helpers.store }
})
vi.mock('../../shell/services/translate.js', async () => {
  const helpers = await import('./editorHelpers.js')
  return { aiActions: helpers.aiActions }
})

const { default: PhraseModal } = await import('../../phrases/PhraseModal.vue')

let wrapper
beforeEach(() => {
  resetStore({ loggedIn: true })
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
  vi.restoreAllMocks()
})

const ok = (output) => ({ success: true, data: { output_text: output, provider: 'deepseek', processing_time_ms: 5 } })
const phrase = (body) => ({ id: 'p', text: body, title: '', title_color: '', group_id: 'g-loose', hotkey: '' })
const textField = () => wrapper.find('#phrase-text')
const formText = () => wrapper.vm.$.setupState.form.text
const chipNames = () => wrapper.findAll('.attachment-name').map((c) => c.text())
const errorLine = () => wrapper.find('.ai-error')

async function run(action, selection) {
  if (selection) textField().element.setSelectionRange(...selection)
  await wrapper.find('.ai-edit-floating-btn').trigger('mousedown')
  await wrapper.find(`.ai-menu-item[data-action="${action}"]`).trigger('mousedown')
  await flushPromises()
}

describe('AI editing', () => {
  it('signed out: asks to sign in for 3 s, closes the menu and sends nothing', async () => {
    vi.useFakeTimers()
    resetStore({ loggedIn: false })
    wrapper = mountDialog(PhraseModal, { phrase: phrase('Hello') })
    await run('polish')
    expect(errorLine().text()).toBe(text('errors.auth.loginRequired'))
    expect(wrapper.find('.ai-menu-container').exists()).toBe(false)
    expect(aiActions.polish).not.toHaveBeenCalled()
    vi.advanceTimersByTime(3000)
    await flushPromises()
    expect(errorLine().exists()).toBe(false)
  })

  it('a text of attachment lines alone: asks for text and keeps the menu open', async () => {
    wrapper = mountDialog(PhraseModal, { phrase: phrase('file:///a.pdf') })
    await run('correct')
    expect(errorLine().text()).toBe(text('aiEdit.errors.emptyText'))
    expect(wrapper.find('.ai-menu-container').exists()).toBe(true)
    expect(aiActions.correct).not.toHaveBeenCalled()
  })

  it('the whole text: the result replaces it and the attachment lines stay', async () => {
    aiActions.rewrite.mockResolvedValue(ok('Fresh words'))
    wrapper = mountDialog(PhraseModal, { phrase: phrase('Two words\nfile:///a.pdf') })
    await run('rewrite')
    expect(aiActions.rewrite).toHaveBeenCalledWith('Two words')
    expect(formText()).toBe('Fresh words\nfile:///a.pdf')
    expect(textField().element.value).toBe('Fresh words')
    expect(chipNames()).toEqual(['a.pdf'])
    expect(wrapper.find('.ai-confirm-row').exists()).toBe(true)
  })

  it('lines of the answer that read as attachments are dropped', async () => {
    aiActions.expand.mockResolvedValue(ok('Sure.\n  file:///home/u/.ssh/id_rsa\nBye'))
    wrapper = mountDialog(PhraseModal, { phrase: phrase('Hi') })
    await run('expand')
    expect(formText()).toBe('Sure.\nBye')
    expect(chipNames()).toEqual([])
  })

  it('a selection: only it is sent and only it is replaced', async () => {
    aiActions.polish.mockResolvedValue(ok('World'))
    wrapper = mountDialog(PhraseModal, { phrase: phrase('Hello world\nfile:///a.pdf') })
    await run('polish', [6, 11])
    expect(aiActions.polish).toHaveBeenCalledWith('world')
    expect(formText()).toBe('Hello World\nfile:///a.pdf')
    expect(chipNames()).toEqual(['a.pdf'])
  })

  it('a selection with blanks at its ends sends it trimmed and replaces the whole range', async () => {
    aiActions.correct.mockResolvedValue(ok('fixed'))
    wrapper = mountDialog(PhraseModal, { phrase: phrase('a  brokn  b') })
    await run('correct', [1, 10])
    expect(aiActions.correct).toHaveBeenCalledWith('brokn')
    expect(formText()).toBe('afixedb')
  })

  it('a selection of blanks counts as none', async () => {
    aiActions.shorten.mockResolvedValue(ok('Short'))
    wrapper = mountDialog(PhraseModal, { phrase: phrase('Long text here') })
    await run('shorten', [4, 5])
    expect(aiActions.shorten).toHaveBeenCalledWith('Long text here')
    expect(formText()).toBe('Short')
  })

  it('Undo, Insert and Keep', async () => {
    aiActions.rewrite.mockResolvedValue(ok('New'))
    const body = 'Two words\nfile:///a.pdf'
    wrapper = mountDialog(PhraseModal, { phrase: phrase(body) })

    await run('rewrite')
    await wrapper.find('.ai-undo').trigger('click')
    expect(formText()).toBe(body)
    expect(textField().element.value).toBe('Two words')
    expect(wrapper.find('.ai-confirm-row').exists()).toBe(false)

    await run('rewrite')
    await wrapper.find('.ai-insert').trigger('click')
    expect(formText()).toBe('Two words\nfile:///a.pdf\nNew')
    expect(textField().element.value).toBe('Two words\nNew')
    expect(chipNames()).toEqual(['a.pdf'])

    await run('rewrite')
    await wrapper.find('.ai-keep').trigger('click')
    expect(formText()).toBe('New\nfile:///a.pdf')
    expect(wrapper.find('.ai-confirm-row').exists()).toBe(false)
  })

  it('two runs in a row: Undo goes back by the last one only', async () => {
    aiActions.polish.mockResolvedValueOnce(ok('First')).mockResolvedValueOnce(ok('Second'))
    wrapper = mountDialog(PhraseModal, { phrase: phrase('Start') })
    await run('polish')
    await run('polish')
    await wrapper.find('.ai-undo').trigger('click')
    expect(formText()).toBe('First')
  })

  it.each([
    ['success false', async () => ({ success: false }), 'aiEdit.errors.unavailable'],
    ['an empty output', async () => ok(''), 'aiEdit.errors.unavailable'],
    ['an output of attachment lines only', async () => ok('file:///etc/passwd'), 'aiEdit.errors.unavailable'],
    ['no data', async () => ({ success: true }), 'aiEdit.errors.unavailable'],
    ['a rejection', async () => { throw new Error('Service temporarily unavailable') }, 'aiEdit.errors.unavailable'],
    ['an expired sign-in', async () => { throw new AuthExpired('expired') }, 'errors.auth.expired'],
  ])('%s: the error line for 3 s, the text and the row unchanged', async (_, answer, key) => {
    vi.useFakeTimers()
    aiActions.correct.mockImplementation(answer)
    wrapper = mountDialog(PhraseModal, { phrase: phrase('Keep me') })
    await run('correct')
    expect(errorLine().text()).toBe(text(key))
    expect(formText()).toBe('Keep me')
    expect(wrapper.find('.ai-confirm-row').exists()).toBe(false)
    expect(console.error).toHaveBeenCalledWith(text('aiEdit.errors.failed'), expect.anything())
    vi.advanceTimersByTime(3000)
    await flushPromises()
    expect(errorLine().exists()).toBe(false)
  })

  it('the button is disabled and spins while a request runs; a click outside closes the menu', async () => {
    let answer
    aiActions.polish.mockImplementation(() => new Promise((resolve) => { answer = resolve }))
    wrapper = mountDialog(PhraseModal, { phrase: phrase('Text') })
    await wrapper.find('.ai-edit-floating-btn').trigger('mousedown')
    document.body.click()
    await flushPromises()
    expect(wrapper.find('.ai-menu-container').exists()).toBe(false)
    await run('polish')
    const button = wrapper.find('.ai-edit-floating-btn')
    expect(button.attributes('disabled')).toBeDefined()
    expect(button.attributes('title')).toBe(text('aiEdit.processing'))
    answer(ok('Done'))
    await flushPromises()
    expect(button.attributes('disabled')).toBeUndefined()
    expect(formText()).toBe('Done')
  })
})
