// The phrase editor's view of a phrase text: the text the user edits in the
// text field (the display text) and the files attached to it (the attachment
// lines). Which line is an attachment is decided by the shared rule in
// shell/attachments.js, so a chip in the editor is exactly a file that a send
// delivers; this module adds what only the editor needs: a name for a path
// that ends in a separator, the merging of blank lines, and the way the two
// halves are joined again.
import { attachmentOfLine, isAttachmentLine } from '../shell/attachments.js'

export const UNKNOWN_FILE = 'Unknown File'

const IMAGE_ENDINGS = ['.jpg', '.jpeg', '.png', '.gif', '.bmp', '.webp', '.svg']

// A run of white space that begins and ends with a line feed: one or more
// blank lines between two lines of text.
const BLANK_LINES = /\n\s*\n/g

function linesOf(text) {
  return String(text ?? '').split('\n')
}

// The attachments of a text, in the order of their lines. `filePath` is the
// whole line without the white space around it ("file://" included).
export function editorAttachments(text) {
  return linesOf(text)
    .map(attachmentOfLine)
    .filter(Boolean)
    .map(({ filePath, path, fileName }) => ({ filePath, path, fileName: fileName || UNKNOWN_FILE }))
}

export function hasAttachmentLine(text) {
  return linesOf(text).some(isAttachmentLine)
}

// Text without attachment lines and blank lines, trimmed at both ends.
export function displayTextOf(text) {
  if (!text) return ''
  return linesOf(text)
    .filter((line) => !isAttachmentLine(line))
    .join('\n')
    .replace(BLANK_LINES, '\n')
    .trim()
}

// The text to store: the display text as given, then one line per attachment.
// A blank display text gives way to the first attachment line.
export function composeEditorText(displayText, attachments) {
  let result = String(displayText ?? '')
  for (const { filePath } of attachments) {
    result = result.trim() === '' ? filePath : `${result}\n${filePath}`
  }
  return result
}

export function isImageFile(path) {
  const text = String(path ?? '')
  const dot = text.lastIndexOf('.')
  if (dot < 0) return false
  return IMAGE_ENDINGS.includes(text.slice(dot).toLowerCase())
}

// "file://" and the path of a file chosen in the file dialog, unchanged.
export function attachmentLineFor(path) {
  return `file://${path}`
}

// The plain path of an attachment line, for the native commands.
export function plainPath(filePath) {
  const text = String(filePath ?? '')
  const at = text.indexOf('file://')
  return at < 0 ? text : text.slice(0, at) + text.slice(at + 'file://'.length)
}
