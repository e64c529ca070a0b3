// AI editing in the phrase editor: the whole text, or the part selected in the
// text field, is corrected, polished, shortened, expanded or rewritten by the
// cloud service; the result takes its place at once and can then be undone,
// inserted on a new line after the previous text instead, or kept.
//
// Text that comes back from the service never carries attachments: a line of
// it that reads as one is dropped, so a crafted answer cannot make a send
// upload a local file. The phrase's own attachment lines stay with it, also
// when the whole text is replaced.
import { ref } from 'vue'
import { dropAttachmentLines } from '../shell/attachments.js'
import { composeEditorText, displayTextOf } from './phraseText.js'

export const AI_ACTIONS = [
  { name: 'correct', label: 'aiEdit.menu.correct' },
  { name: 'polish', label: 'aiEdit.menu.polish' },
  { name: 'shorten', label: 'aiEdit.menu.shorten' },
  { name: 'expand', label: 'aiEdit.menu.expand' },
  { name: 'rewrite', label: 'aiEdit.menu.rewrite' },
]

const ERROR_MS = 3000
const isBlank = (text) => String(text ?? '').trim() === ''

class AiEditFailure extends Error {}

// form: the editor's form; text: the editor's text model (usePhraseAttachments);
// textareaRef: the text field; isLoggedIn: () => boolean; aiActions: action
// name -> request function; isAuthExpired: error -> boolean; t: translator.
export function useAiEdit({ form, text, textareaRef, isLoggedIn, aiActions, isAuthExpired, t }) {
  const aiMenuOpen = ref(false)
  const aiRunning = ref(false)
  const aiError = ref('')
  const showAiConfirm = ref(false)
  const aiPreviousText = ref('')
  const aiResultText = ref('')
  const aiSelectedText = ref('')
  const aiSelectionStart = ref(0)
  const aiSelectionEnd = ref(0)

  function showError(message, clearAfter = true) {
    aiError.value = message
    if (clearAfter) setTimeout(() => { aiError.value = '' }, ERROR_MS)
  }

  function toggleAiMenu() {
    const field = textareaRef.value
    if (field) {
      aiSelectionStart.value = field.selectionStart ?? 0
      aiSelectionEnd.value = field.selectionEnd ?? 0
      aiSelectedText.value = field.value.slice(aiSelectionStart.value, aiSelectionEnd.value)
    }
    aiMenuOpen.value = !aiMenuOpen.value
  }

  async function runAiEdit(action) {
    if (!isLoggedIn()) {
      aiMenuOpen.value = false
      showError(t('errors.auth.loginRequired'))
      return
    }
    const fromSelection = !isBlank(aiSelectedText.value)
    const source = fromSelection ? displayTextOf(aiSelectedText.value) : text.displayText.value
    if (isBlank(source)) {
      showError(t('aiEdit.errors.emptyText'), false)
      return
    }

    aiRunning.value = true
    aiError.value = ''
    aiMenuOpen.value = false
    aiPreviousText.value = form.text
    try {
      const request = aiActions[action]
      if (typeof request !== 'function') throw new AiEditFailure(t('aiEdit.errors.notFound', { action }))
      console.log(t('aiEdit.status.starting', { action }), `(${source.length} characters)`)
      const answer = await request(source)
      if (!answer || answer.success !== true) throw new AiEditFailure(t('aiEdit.errors.failed'))
      const output = answer.data ? dropAttachmentLines(answer.data.output_text ?? '') : ''
      if (isBlank(output)) throw new AiEditFailure(t('aiEdit.errors.invalidResponse'))

      aiResultText.value = output
      if (fromSelection) {
        const value = text.fieldText.value
        text.setFieldText(value.slice(0, aiSelectionStart.value) + output + value.slice(aiSelectionEnd.value))
      } else {
        form.text = composeEditorText(output, text.attachments.value)
      }
      showAiConfirm.value = true
      const d = answer.data
      console.log(t('aiEdit.status.completed', { action }), {
        service_type: d.service_type,
        provider: d.provider,
        model: d.model,
        processing_time: `${d.processing_time_ms}ms`,
        input_tokens: d.input_tokens,
        output_tokens: d.output_tokens,
      })
    } catch (e) {
      console.error(t('aiEdit.errors.failed'), e)
      aiPreviousText.value = ''
      showError(isAuthExpired(e) ? t('errors.auth.expired') : t('aiEdit.errors.unavailable'))
    } finally {
      aiRunning.value = false
    }
  }

  function resetConfirm() {
    showAiConfirm.value = false
    aiPreviousText.value = ''
    aiResultText.value = ''
  }

  function undoAiEdit() {
    if (aiPreviousText.value !== '') {
      form.text = aiPreviousText.value
      console.log(t('aiEdit.status.rejected'))
    }
    resetConfirm()
  }

  // Without a saved previous text (a later run failed, or its row was used
  // while it ran) there is nothing to put the result after: the text stays.
  function insertAiEdit() {
    if (aiResultText.value !== '' && aiPreviousText.value !== '') {
      form.text = `${aiPreviousText.value}\n${aiResultText.value}`
      console.log(t('aiEdit.status.inserted'))
    }
    resetConfirm()
  }

  function keepAiEdit() {
    resetConfirm()
    console.log(t('aiEdit.status.accepted'))
  }

  function closeAiMenuOnOutsideClick(event) {
    if (!aiMenuOpen.value) return
    const target = event.target
    if (target?.closest && target.closest('.ai-menu-container, .ai-edit-floating-btn')) return
    aiMenuOpen.value = false
  }

  return {
    aiMenuOpen,
    aiRunning,
    aiError,
    showAiConfirm,
    aiPreviousText,
    aiResultText,
    aiSelectedText,
    aiSelectionStart,
    aiSelectionEnd,
    toggleAiMenu,
    runAiEdit,
    undoAiEdit,
    insertAiEdit,
    keepAiEdit,
    closeAiMenuOnOutsideClick,
  }
}
