// What a phrase card does: a click copies its text, a double click sends the
// whole phrase, the translate button translates it and sends, pastes or copies
// the translation; an attachment chip copies its file and previews a picture;
// resting on the text line previews the whole text.
import { onUnmounted, ref } from 'vue'
import { invoke } from '../native/core.js'
import { dropAttachmentLines, stripAttachments } from '../shell/attachments.js'
import { isolate } from '../shell/bidi.js'
import { SEND_FAILURE_TOAST_MS, sendFailureMessage } from '../shell/sendFailure.js'
import { TranslateService } from '../shell/services/translate.js'
import { errorTexts } from '../shell/i18n/errors.js'
import { isImageFile, placeHoverPreview } from './phraseList.js'

export const CLICK_DELAY = 300
const BADGE_TIME = 2000
const HOVER_DELAY = 300
const IMAGE_PREVIEW_DELAY = 500

// An expired sign-in reads as such, not as a generic failure.
export function isAuthExpired(error) {
  if (!error) return false
  if (error.status === 401) return true
  const message = typeof error === 'string' ? error : error.message
  return !!message && message === errorTexts.authExpired()
}

export function useCardActions({ store, emit, t, selection, phraseMenuPhraseId, openLogin }) {
  const clickTimer = ref(null)
  const showCopySuccess = ref(false)
  const hoverPhraseId = ref(null)
  const hoverPreviewStyle = ref({ left: '0px', top: '0px' })
  const hoverTimer = ref(null)
  const showImagePreview = ref(false)
  const imagePreviewSrc = ref('')
  const imagePreviewPosition = ref({ x: 0, y: 0 })
  const imagePreviewTimer = ref(null)
  // The chip the pointer rests on; an answer for another chip is dropped.
  let imagePreviewChip = null

  function cancel(timer) {
    if (timer.value) clearTimeout(timer.value)
    timer.value = null
  }

  // While a group's phrases are being ticked, a click on one of them ticks
  // it; the cards of other groups act as usual.
  function underSelection(phrase) {
    return selection.isSelectable(phrase.id) || selection.selectedPhraseIds.has(phrase.id)
  }

  function handlePhraseClick(phrase) {
    if (selection.selectionMode.value && selection.selectionGroupId.value && underSelection(phrase)) {
      selection.togglePhraseSelection(phrase.id)
      return
    }
    cancel(clickTimer)
    clickTimer.value = setTimeout(() => {
      clickTimer.value = null
      copyPhrase(phrase)
    }, CLICK_DELAY)
  }

  function handlePhraseDoubleClick(phrase) {
    if (selection.selectionMode.value && underSelection(phrase)) return
    cancel(clickTimer)
    sendPhrase(phrase)
  }

  // The whole text goes, attachment lines included: the native side sends
  // each attached file after the text. A send that the chat did not take
  // says so; the chat's field keeps what it held.
  async function sendPhrase(phrase) {
    const sent = store.sendTextToApp(phrase.text)
    phraseMenuPhraseId.value = null
    if ((await sent) === 'failed') {
      emit('show-error', sendFailureMessage(t, store.lastDeliveryFailure()), SEND_FAILURE_TOAST_MS)
    }
  }

  async function copyPhrase(phrase) {
    const text = stripAttachments(phrase.text)
    if (!text) {
      // Only attachments: the clipboard keeps what it holds.
      emit('show-error', t('phrases.nothingToCopy'))
      return
    }
    try {
      await store.copyToClipboard(text)
    } catch (error) {
      console.error('Failed to copy phrase:', error)
      return
    }
    showCopySuccess.value = true
    setTimeout(() => {
      showCopySuccess.value = false
    }, BADGE_TIME)
  }

  // Delivers a translation: sent or pasted into the attached window when one
  // is there, otherwise copied; the message says what really happened.
  async function deliverTranslation(text) {
    if (store.translateSettings.sendAfterTranslate) {
      const outcome = await store.sendTextToApp(text)
      if (outcome === 'delivered') return 'phrases.translateAndSent'
      if (outcome === 'failed') throw new Error('The translation could not be sent')
    } else if (store.attachedApp) {
      const outcome = await store.pasteTextToApp(text)
      if (outcome === 'delivered') return 'phrases.translatePasted'
      if (outcome === 'failed') throw new Error('The translation could not be pasted')
    }
    await store.copyToClipboard(text)
    return 'phrases.translateCopied'
  }

  async function translatePhrase(phrase) {
    try {
      if (!store.isLoggedIn) {
        emit('show-error', t('phrases.translateLoginRequired'))
        openLogin()
        return
      }
      emit('show-success', t('phrases.translating'))
      const text = stripAttachments(phrase.text)
      if (!text) {
        emit('show-error', t('phrases.translateNoContent'))
        return
      }
      try {
        const result = await TranslateService.translateText(text, store.translateSettings.targetLanguage)
        // A crafted answer must not smuggle a local file into the chat.
        const translated = result && result.translated_text ? dropAttachmentLines(result.translated_text).trim() : ''
        if (!translated) throw new Error('翻译结果为空')
        emit('show-success', t(await deliverTranslation(translated)))
      } catch (error) {
        console.error('Translation failed:', error)
        emit('show-error', t(isAuthExpired(error) ? 'errors.auth.expired' : 'phrases.translateFailed'))
      }
    } catch (error) {
      console.error('Translation failed:', error)
      emit('show-error', t('phrases.translateFailed'))
    }
  }

  async function copyAttachmentFile(filePath, fileName) {
    try {
      const command = isImageFile(filePath) ? 'copy_image_file_to_clipboard' : 'copy_file_to_clipboard'
      await invoke(command, { file_path: filePath })
      emit('show-success', t('phrases.fileCopiedToClipboard', { fileName: isolate(fileName) }))
    } catch (error) {
      console.error('Failed to copy file to clipboard:', error)
      emit('show-error', t('phrases.failedToCopyFile', { fileName: isolate(fileName) }))
    }
  }

  function startImagePreview(event, attachment) {
    if (!isImageFile(attachment.path)) return
    cancel(imagePreviewTimer)
    const chip = event.currentTarget
    imagePreviewChip = chip
    imagePreviewTimer.value = setTimeout(async () => {
      imagePreviewTimer.value = null
      let src
      try {
        src = await invoke('get_image_base64', { file_path: attachment.path })
      } catch (error) {
        console.error('Failed to load image preview:', error)
        return
      }
      if (imagePreviewChip !== chip) return
      const rect = chip.getBoundingClientRect()
      imagePreviewSrc.value = src
      imagePreviewPosition.value = { x: rect.left + rect.width / 2, y: rect.top - 10 }
      showImagePreview.value = true
    }, IMAGE_PREVIEW_DELAY)
  }

  function hideImagePreview() {
    cancel(imagePreviewTimer)
    imagePreviewChip = null
    showImagePreview.value = false
    imagePreviewSrc.value = ''
  }

  function startHoverPreview(event, phrase) {
    cancel(hoverTimer)
    const line = event.currentTarget
    hoverTimer.value = setTimeout(() => {
      hoverTimer.value = null
      hoverPreviewStyle.value = placeHoverPreview(line.getBoundingClientRect(), window.innerWidth, window.innerHeight)
      hoverPhraseId.value = phrase.id
    }, HOVER_DELAY)
  }

  function hideHoverPreview() {
    cancel(hoverTimer)
    hoverPhraseId.value = null
  }

  onUnmounted(() => {
    cancel(hoverTimer)
    cancel(imagePreviewTimer)
    cancel(clickTimer)
    imagePreviewChip = null
  })

  return {
    clickTimer,
    showCopySuccess,
    hoverPhraseId,
    hoverPreviewStyle,
    showImagePreview,
    imagePreviewSrc,
    imagePreviewPosition,
    handlePhraseClick,
    handlePhraseDoubleClick,
    sendPhrase,
    copyPhrase,
    translatePhrase,
    copyAttachmentFile,
    startImagePreview,
    hideImagePreview,
    startHoverPreview,
    hideHoverPreview,
  }
}
