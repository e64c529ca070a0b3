// The phrase editor's text model: the text field edits the display text, the
// chips show the attachment lines, and every change on either side writes the
// phrase text back as the display text followed by one line per attachment.
// Also the insertions (emoji, picture, file), opening a file and the picture
// preview of an image chip.
import { computed, nextTick, ref, watch } from 'vue'
import { invoke } from '../native/core.js'
import { open } from '../native/dialog.js'
import { openPath } from '../native/opener.js'
import { isAttachablePath, pastedAttachmentPath } from '../shell/attachments.js'
import {
  attachmentLineFor,
  composeEditorText,
  displayTextOf,
  editorAttachments,
  hasAttachmentLine,
  isImageFile,
  plainPath,
} from './phraseText.js'

export const EMOJI_GROUPS = [
  'smileys_people', 'animals_nature', 'food_drink', 'activities',
  'travel_places', 'objects', 'symbols', 'flags',
]

const PREVIEW_DELAY_MS = 500
const IMAGE_FILTER = { name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'bmp'] }

// `form` is the editor's reactive form (its `text` is the whole phrase text);
// `textareaRef` the ref of the text field.
export function usePhraseAttachments({ form, textareaRef, t }) {
  const attachments = computed(() => editorAttachments(form.text))
  const displayText = computed({
    get: () => displayTextOf(form.text),
    set: (value) => { form.text = composeEditorText(value, attachments.value) },
  })

  // What the text field holds. It follows the field as the user types (blanks
  // and line breaks at the ends included) and is redrawn from the display text
  // whenever the phrase text changes in any other way.
  const fieldText = ref(displayText.value)
  let textFromField = form.text

  function redrawField() {
    fieldText.value = displayText.value
    if (textareaRef.value && textareaRef.value.value !== fieldText.value) {
      textareaRef.value.value = fieldText.value
    }
  }

  // Every input hands the field's whole value here. A line that reads as an
  // attachment leaves the field at once and becomes a chip.
  function setFieldText(value) {
    const text = composeEditorText(value, attachments.value)
    textFromField = text
    form.text = text
    if (hasAttachmentLine(value)) redrawField()
    else fieldText.value = value
  }

  watch(() => form.text, (text) => {
    if (text !== textFromField) redrawField()
    textFromField = text
  })

  // A line break in a file's name would end its attachment line there, and
  // white space at either end of the name would be read off the line: either
  // way the line would name another file. Such a path is refused with a
  // message instead, picked or pasted.
  const attachmentError = ref('')

  function refuse(how) {
    console.warn(`Refused ${how} attachment whose file name cannot stand on an attachment line`)
    attachmentError.value = t('phrases.attachmentNameRefused')
  }

  function addAttachment(line) {
    if (!isAttachablePath(plainPath(line))) {
      refuse('a picked')
      return false
    }
    attachmentError.value = ''
    form.text = composeEditorText(displayText.value, [...attachments.value, { filePath: line }])
    return true
  }

  function removeAttachment(index) {
    const rest = attachments.value.filter((_, i) => i !== index)
    form.text = composeEditorText(displayText.value, rest)
  }

  // A pasted attachment line is held to the same rule, as pasted: a carriage
  // return in its path (which the text field turns into a line feed) or white
  // space at the end of its name refuses the paste.
  function checkPastedText(event) {
    const pasted = event?.clipboardData?.getData('text/plain') ?? ''
    const refused = pasted.split('\n').some((line) => {
      const path = pastedAttachmentPath(line)
      return path !== null && !isAttachablePath(path)
    })
    if (!refused) return
    event.preventDefault()
    refuse('a pasted')
  }

  async function openAttachment(filePath) {
    try {
      await openPath(plainPath(filePath))
    } catch (e) {
      console.error('Failed to open file:', e)
    }
  }

  // Picture preview: one pending timer for the whole dialog; an answer that
  // comes after the pointer left its chip is dropped.
  const showImagePreview = ref(false)
  const imagePreviewSrc = ref('')
  const imagePreviewPosition = ref({ x: 0, y: 0 })
  let imagePreviewTimer = null
  let hoverToken = 0

  function startImagePreview(event, attachment) {
    if (!isImageFile(attachment.filePath)) return
    const chip = event.currentTarget
    if (imagePreviewTimer) clearTimeout(imagePreviewTimer)
    const token = ++hoverToken
    imagePreviewTimer = setTimeout(async () => {
      imagePreviewTimer = null
      try {
        const src = await invoke('get_image_base64', { file_path: plainPath(attachment.filePath) })
        if (token !== hoverToken) return
        const rect = chip.getBoundingClientRect()
        imagePreviewSrc.value = src
        imagePreviewPosition.value = { x: rect.left + rect.width / 2, y: rect.top - 10 }
        showImagePreview.value = true
      } catch (e) {
        console.error('Failed to load image preview:', e)
      }
    }, PREVIEW_DELAY_MS)
  }

  function hideImagePreview() {
    hoverToken++
    if (imagePreviewTimer) clearTimeout(imagePreviewTimer)
    imagePreviewTimer = null
    showImagePreview.value = false
    imagePreviewSrc.value = ''
  }

  async function chooseAndAdd(options, failure) {
    try {
      const path = await open(options)
      if (typeof path === 'string' && path !== '') addAttachment(attachmentLineFor(path))
    } catch (e) {
      console.error(failure, e)
    }
  }

  const selectImage = () => chooseAndAdd({ multiple: false, filters: [IMAGE_FILTER] }, 'Failed to select image:')
  const selectFile = () => chooseAndAdd({ multiple: false }, 'Failed to select file:')

  // Emoji.
  const showEmojiPicker = ref(false)
  const emojiGroupNames = computed(() =>
    Object.fromEntries(EMOJI_GROUPS.map((key) => [key, t(`emojiGroups.${key}`)])))

  function toggleEmojiPicker() {
    showEmojiPicker.value = !showEmojiPicker.value
  }

  // The emoji replaces the selected range of the field or stands at its caret.
  function handleEmojiSelect(emoji) {
    const text = emoji?.i ?? ''
    const field = textareaRef.value
    if (field) {
      const value = fieldText.value
      const start = field.selectionStart ?? value.length
      const end = field.selectionEnd ?? start
      setFieldText(value.slice(0, start) + text + value.slice(end))
      setTimeout(async () => {
        await nextTick()
        const el = textareaRef.value
        if (!el) return
        const caret = start + text.length
        el.focus()
        el.setSelectionRange(caret, caret)
      }, 0)
    } else {
      displayText.value = displayText.value + text
    }
    showEmojiPicker.value = false
  }

  // Enter in the picker's search field picks the first emoji shown (the
  // picker hides the groups without a match), or does nothing when none is;
  // it is never the editor's submission. Enter on an emoji is its own click.
  function pickFirstShownEmoji(event) {
    if (event.key !== 'Enter' || event.isComposing || event.target?.tagName !== 'INPUT') return
    event.preventDefault()
    const shown = [...event.currentTarget.querySelectorAll('.v3-emojis button')]
      .find((button) => button.closest('.v3-emojis').style.display !== 'none')
    shown?.click()
  }

  function closeEmojiPickerOnOutsideClick(event) {
    if (!showEmojiPicker.value) return
    const target = event.target
    const inside = target?.closest && target.closest('[data-emoji-picker], [data-emoji-button]')
    if (!inside) showEmojiPicker.value = false
  }

  return {
    attachments,
    displayText,
    fieldText,
    setFieldText,
    addAttachment,
    attachmentError,
    checkPastedText,
    removeAttachment,
    openAttachment,
    isImageFile,
    showImagePreview,
    imagePreviewSrc,
    imagePreviewPosition,
    startImagePreview,
    hideImagePreview,
    selectImage,
    selectFile,
    showEmojiPicker,
    emojiGroupNames,
    toggleEmojiPicker,
    handleEmojiSelect,
    pickFirstShownEmoji,
    closeEmojiPickerOnOutsideClick,
  }
}
