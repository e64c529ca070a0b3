import { describe, expect, it } from 'vitest'
import { createI18n } from 'vue-i18n'
import { messages } from '../../shell/locales/index.js'
import { classifySendFailure, sendFailureMessage } from '../../shell/sendFailure.js'
import shared from '../../../tests/shared/send_failures.json'

const translator = (locale) =>
  createI18n({ legacy: false, locale, fallbackLocale: 'en', messages, missingWarn: false }).global.t

describe('a failed send says why and where the phrase is', () => {
  it.each(shared.cases)('$answer', ({ answer, reason, where }) => {
    expect(classifySendFailure(answer)).toEqual(reason ? { reason, where } : null)
  })

  it.each(['en', 'zh-CN', 'zh-TW', 'ko', 'ja'])('%s has a reason for every answer the page knows', (locale) => {
    const t = translator(locale)
    for (const { answer, reason } of shared.cases.filter((c) => c.reason)) {
      const text = sendFailureMessage(t, answer)
      expect(text.startsWith(t('phrases.phraseSendFailed'))).toBe(true)
      expect(text).toContain(t(`phrases.sendFailure.reasons.${reason}`))
    }
  })

  const en = translator('en')
  const zh = translator('zh-CN')
  it.each([
    [en, 'Failed to paste into window: the window did not take the paste within 2 s, nothing more was sent',
      "Failed to send phrase: the chat did not take the paste. It may already be in the chat's field: look before sending again."],
    [en, "Failed to send enter input: the window was no longer active, the paste stays in the window's field",
      "Failed to send phrase: the chat window was no longer in front. It is already in the chat's field, not sent: press Enter there to send it, or clear the field before sending again."],
    [en, 'Failed to paste into window: another program took the clipboard before the window took the paste, nothing more was sent',
      'Failed to send phrase: another program took the clipboard.'],
    // The chat fetched the paste: the phrase may be in its field, so no Ctrl+V by hand.
    [en, "Failed to send enter input: the window's field does not show the pasted text, nothing more was sent",
      "Failed to send phrase: the chat's field did not take the phrase. It may already be in the chat's field: look before sending again."],
    [en, "Failed to send enter input: the paste added nothing to the window's field, nothing more was sent",
      "Failed to send phrase: the chat did not take the picture or file. It may already be in the chat's field: look before sending again."],
    [en, 'Failed to send enter input: the window tells nothing of its field, the picture or file was pasted and no Enter followed',
      'Failed to send phrase: the chat does not tell whether it took the picture or file. It is pasted into the chat, not sent: press Enter in the chat to send it.'],
    [en, 'File does not exist: /home/u/a.txt', 'Failed to send phrase: an attached file is missing.'],
    [en, 'something the page does not know', 'Failed to send phrase'],
    [en, undefined, 'Failed to send phrase'],
    [zh, 'Failed to paste into window: the focus is not in a text field of the window, nothing was pasted',
      '短语发送失败：焦点不在聊天的输入框中（请点击输入消息的地方）。内容仍在剪贴板上：按 Ctrl+V 可手动粘贴。'],
  ])('reads as a sentence (%#)', (t, answer, text) => {
    expect(sendFailureMessage(t, answer)).toBe(text)
  })
})
