import { describe, expect, it } from 'vitest'
import {
  attachmentOfLine,
  composeText,
  dropAttachmentLines,
  isAttachablePath,
  parseAttachments,
  stripAttachments,
  trimWhiteSpace,
} from '../../shell/attachments.js'
import shared from '../../../tests/shared/attachment_lines.json'

// The table the native send is tested against too.
const char = (hex) => String.fromCodePoint(parseInt(hex, 16))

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

  it('reads lines by the white space and file-line table the native send uses', () => {
    for (const hex of shared.white_space) {
      const line = `${char(hex)}file:///tmp/a.txt${char(hex)}`
      expect(attachmentOfLine(line)?.path, hex).toBe('/tmp/a.txt')
      expect(trimWhiteSpace(char(hex)), hex).toBe('')
      expect(dropAttachmentLines(`ok\n${line}`), hex).not.toContain('file://')
    }
    for (const hex of shared.not_white_space) {
      expect(attachmentOfLine(`${char(hex)}file:///tmp/a.txt`), hex).toBeNull()
    }
    for (const { line, path } of shared.lines) {
      expect(attachmentOfLine(line)?.path ?? null, JSON.stringify(line)).toBe(path)
    }
  })

  it('refuses a picked path whose file name begins or ends with white space of the table, or holds a line break', () => {
    for (const hex of shared.white_space) {
      const ws = char(hex)
      for (const path of [`/home/u/report.pdf${ws}`, `/home/u/${ws}report.pdf`, `C:\\u\\report.pdf${ws}`, `C:\\u\\${ws}r.pdf`]) {
        expect(isAttachablePath(path), `${hex} ${JSON.stringify(path)}`).toBe(false)
      }
      // Inside a name or at the end of a folder's name it is part of the name.
      const inside = hex === '000A' || hex === '000D' ? false : true
      expect(isAttachablePath(`/home/u ${ws}/re${ws}port.pdf`), hex).toBe(inside)
    }
    for (const hex of shared.not_white_space) {
      expect(isAttachablePath(`/home/u/${char(hex)}report.pdf${char(hex)}`), hex).toBe(true)
    }
    expect(isAttachablePath('/home/u/report.pdf')).toBe(true)
    expect(isAttachablePath('C:\\Users\\u\\My Pics\\cat.PNG')).toBe(true)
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
