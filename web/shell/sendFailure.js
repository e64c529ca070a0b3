// What the page tells the user when a send failed: why, and where the phrase
// is now. The native side answers a failed delivery with the step that failed
// and its cause; each answer below is one of its texts as it stands (or the
// beginning of a family of them), with the user's reason and the place of the
// phrase: 'clipboard' (nothing reached the chat; Ctrl+V pastes it by hand),
// 'field' (pasted into the chat's field, not sent: a retry would double it),
// 'fetched' (the chat took the paste but its field did not show it as asked:
// it may be there, so the user looks before sending again; never Ctrl+V,
// which would paste it twice), 'pasted' (a picture or file pasted into a chat
// that tells nothing of its field, waiting for the user's Enter) or 'gone'
// (neither).
const ANSWERS = [
  { text: 'Failed to set foreground window', reason: 'notInFront', where: 'clipboard' },
  { text: 'Failed to send paste input: a key was still held, nothing was pasted', reason: 'keyHeld', where: 'clipboard' },
  { text: 'Failed to send paste input', reason: 'keysRefused', where: 'clipboard' },
  {
    text: 'Failed to paste into window: the window did not take the paste within 2 s, nothing more was sent',
    reason: 'notTaken',
    // Ctrl+V went out: a chat slowed down by a busy machine may still take it.
    where: 'fetched',
  },
  {
    text: 'Failed to paste into window: the window asked for another kind of content than the paste and took none of it, nothing more was sent',
    reason: 'otherKind',
    // It asked and took nothing: the paste is not in its field.
    where: 'clipboard',
  },
  {
    text: 'Failed to paste into window: another program took the clipboard before the window took the paste, nothing more was sent',
    reason: 'clipboardTaken',
    where: 'gone',
  },
  {
    text: 'Failed to paste into window: the focus is not in a text field of the window, nothing was pasted',
    reason: 'notTextField',
    where: 'clipboard',
  },
  {
    text: 'Failed to paste into window: the window did not tell in time where its focus is, nothing was pasted',
    reason: 'focusUnknown',
    where: 'clipboard',
  },
  {
    text: "Failed to send enter input: the window's field does not show the pasted text, nothing more was sent",
    reason: 'fieldMissing',
    where: 'fetched',
  },
  {
    text: "Failed to send enter input: the paste added nothing to the window's field, nothing more was sent",
    reason: 'attachmentNotTaken',
    where: 'fetched',
  },
  {
    text: 'Failed to send enter input: the window did not tell in time what its field holds, nothing more was sent',
    reason: 'fieldUnread',
    where: 'fetched',
  },
  {
    text: 'Failed to send enter input: the window tells nothing of its field, the picture or file was pasted and no Enter followed',
    reason: 'attachmentUnchecked',
    where: 'pasted',
  },
  {
    text: "Failed to send enter input: a key was still held, the paste stays in the window's field",
    reason: 'keyHeld',
    where: 'field',
  },
  {
    text: "Failed to send enter input: the window was no longer active, the paste stays in the window's field",
    reason: 'windowLeft',
    where: 'field',
  },
  {
    text: "Failed to send enter input: the keys were refused, the paste stays in the window's field",
    reason: 'keysRefused',
    where: 'field',
  },
]
// Families whose texts carry a detail after a fixed beginning.
const FAMILIES = [
  { start: 'Failed to set clipboard', reason: 'clipboardFailed', where: 'gone' },
  { start: 'Image file does not exist: ', reason: 'fileMissing', where: 'gone' },
  { start: 'File does not exist: ', reason: 'fileMissing', where: 'gone' },
]

// The reason and place of a native answer; null for an answer not listed
// (the toast then says only that the send failed).
export function classifySendFailure(error) {
  const text = typeof error === 'string' ? error : String(error?.message ?? error ?? '')
  const exact = ANSWERS.find((a) => a.text === text)
  if (exact) return { reason: exact.reason, where: exact.where }
  const family = FAMILIES.find((f) => text.startsWith(f.start))
  return family ? { reason: family.reason, where: family.where } : null
}

// The whole toast: "Failed to send phrase", then the reason and the place.
export function sendFailureMessage(t, error) {
  const failed = t('phrases.phraseSendFailed')
  const known = classifySendFailure(error)
  if (!known) return failed
  return t('phrases.sendFailure.message', {
    failed,
    reason: t(`phrases.sendFailure.reasons.${known.reason}`),
    where: known.where === 'gone' ? '' : t(`phrases.sendFailure.where.${known.where}`),
  }).trim()
}

// How long a send failure stays on screen: long enough to read it.
export const SEND_FAILURE_TOAST_MS = 10000
