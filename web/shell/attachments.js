// Attachment lines: a phrase text carries its files as lines of their own,
// "file://" followed directly by the file's absolute path. The rule is the one
// the native delivery uses when it sends a phrase: a line that, with the white
// space around it removed, begins with "file://" and names a path. Every view
// reads attachments through these functions, so what the editor shows as a
// chip is exactly what a send turns into a file.

const PREFIX = 'file://'

// The white space around a line, the native delivery's set: Unicode
// White_Space and U+FEFF. JavaScript's own trim() leaves U+0085 in place,
// so it would show as text a line that a send delivers as a file.
// tests/shared/attachment_lines.json holds both sides to this set.
const WHITE_SPACE = '\\u0009-\\u000d\\u0020\\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000\\ufeff'
const AROUND = new RegExp(`^[${WHITE_SPACE}]+|[${WHITE_SPACE}]+$`, 'g')

export function trimWhiteSpace(text) {
  return String(text ?? '').replace(AROUND, '')
}

// The attachment a line names, or null when the line is text.
export function attachmentOfLine(line) {
  const trimmed = trimWhiteSpace(line)
  if (!trimmed.startsWith(PREFIX) || trimmed.length === PREFIX.length) return null
  const path = trimmed.slice(PREFIX.length)
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'))
  return { filePath: trimmed, path, fileName: path.slice(cut + 1) }
}

// Whether a picked or pasted file can stand as an attachment line: its path
// holds no line feed or carriage return (the line would end there and name
// another file), and its file name neither begins nor ends with white space
// (the line is read without the white space at its ends, so "report.pdf "
// would send its sibling "report.pdf").
const EDGE_OF_NAME = new RegExp(`^[${WHITE_SPACE}]|[${WHITE_SPACE}]$`)

export function isAttachablePath(path) {
  const text = String(path ?? '')
  if (/[\r\n]/.test(text)) return false
  const name = text.slice(Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\')) + 1)
  return !EDGE_OF_NAME.test(name)
}

// The path that a line of pasted text names, as pasted: white space after it
// is kept (a carriage return before the line feed aside), so that
// isAttachablePath sees the name the user copied. Null when the line is text.
export function pastedAttachmentPath(line) {
  const text = String(line ?? '').replace(/\r$/, '')
  if (attachmentOfLine(text) === null) return null
  return text.slice(text.indexOf(PREFIX) + PREFIX.length)
}

export function isAttachmentLine(line) {
  return attachmentOfLine(line) !== null
}

function lines(text) {
  return String(text ?? '').split('\n')
}

// The attachments of a text, in the order of its lines.
export function parseAttachments(text) {
  return lines(text).map(attachmentOfLine).filter(Boolean)
}

// The text without its attachment lines, trimmed at both ends.
export function stripAttachments(text) {
  if (!text) return ''
  return lines(text)
    .filter((line) => !isAttachmentLine(line))
    .join('\n')
    .trim()
}

// Text from the AI or translation services never carries attachments: every
// line that would read as one is dropped (the rest is left as it came).
export function dropAttachmentLines(text) {
  return lines(text)
    .filter((line) => !isAttachmentLine(line))
    .join('\n')
}

// A display text followed by one line per attachment.
export function composeText(displayText, attachments) {
  const body = String(displayText ?? '').trim()
  const files = attachments.map((a) => a.filePath)
  return [body, ...files].filter((part) => part !== '').join('\n')
}
