import { describe, expect, it } from 'vitest'
import {
  attachmentOfLine,
  composeText,
  dropAttachmentLines,
  parseAttachments,
  stripAttachments,
} from '../../shell/attachments.js'

describe('attachment lines', () => {
  it.each([
    ['file:///home/a/b.png', { filePath: 'file:///home/a/b.png', path: '/home/a/b.png', fileName: 'b.png' }],
    ['  file://C:\\x\\y.txt\r', { filePath: 'file://C:\\x\\y.txt', path: 'C:\\x\\y.txt', fileName: 'y.txt' }],
    ['file:///home/a/', { filePath: 'file:///home/a/', path: '/home/a/', fileName: '' }],
    ['file://', null],
    ['see file:///etc/passwd', null],
    ['plain text', null],
  ])('%j', (line, expected) => {
    expect(attachmentOfLine(line)).toEqual(expected)
  })

  it('splits a phrase into its text and files, and joins them again', () => {
    const text = 'Hello\n\nsee below\nfile:///tmp/a.png \nfile:///tmp/b.pdf'
    expect(stripAttachments(text)).toBe('Hello\n\nsee below')
    expect(parseAttachments(text).map((a) => a.fileName)).toEqual(['a.png', 'b.pdf'])
    expect(composeText(' Hello ', parseAttachments(text))).toBe('Hello\nfile:///tmp/a.png\nfile:///tmp/b.pdf')
    expect(composeText('', parseAttachments(text))).toBe('file:///tmp/a.png\nfile:///tmp/b.pdf')
  })

  it('drops lines from service text that a send would take as files', () => {
    expect(dropAttachmentLines('Sure!\n  file:///home/u/.ssh/id_rsa\nBye')).toBe('Sure!\nBye')
    expect(stripAttachments(null)).toBe('')
  })
})
