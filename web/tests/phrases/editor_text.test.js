import { describe, expect, it, vi } from 'vitest'
import {
  composeEditorText,
  displayTextOf,
  editorAttachments,
  isImageFile,
  plainPath,
} from '../../phrases/phraseText.js'
import { combinationOf, recordedHotkey } from '../../phrases/hotkeyRecorder.js'
import { canRegisterShortcut } from '../../shell/services/globalShortcut.js'

describe('editor text model', () => {
  it.each([
    ['one\n\nfile:///a/b.png\n\ntwo', 'one\ntwo', ['b.png']],
    ['  lead\n \t\n  next  ', 'lead\n  next', []],
    ['see file:///etc/passwd here', 'see file:///etc/passwd here', []],
    ['file://\ntext', 'file://\ntext', []],
    ['file:///only.pdf', '', ['only.pdf']],
    ['text\r\nfile://C:\\dir\\x.txt\r\n', 'text', ['x.txt']],
    ['a\nfile:///dir/\nfile://C:\\mixed/a\\b.doc', 'a', ['Unknown File', 'b.doc']],
    ['', '', []],
  ])('%j shows %j with the chips %j', (text, shown, names) => {
    expect(displayTextOf(text)).toBe(shown)
    expect(editorAttachments(text).map((a) => a.fileName)).toEqual(names)
  })

  it('keeps the path without the white space after it', () => {
    const [a] = editorAttachments('x\n  file://C:\\dir\\x.txt \r')
    expect(a.filePath).toBe('file://C:\\dir\\x.txt')
    expect(plainPath(a.filePath)).toBe('C:\\dir\\x.txt')
  })

  it('joins the display text and the attachment lines', () => {
    const files = [{ filePath: 'file:///a.png' }, { filePath: 'file:///b.pdf' }]
    expect(composeEditorText('Hello ', files)).toBe('Hello \nfile:///a.png\nfile:///b.pdf')
    expect(composeEditorText('  \n', files)).toBe('file:///a.png\nfile:///b.pdf')
    expect(composeEditorText('  \n', [])).toBe('  \n')
  })

  it.each([
    ['C:\\p\\photo.JPG', true], ['/x/a.jpeg', true], ['a.png', true], ['a.GIF', true], ['a.bmp', true],
    ['a.webp', true], ['a.Svg', true], ['a.pdf', false], ['noext', false], ['dir.png/file', false],
  ])('%s is an image: %s', (path, image) => {
    expect(isImageFile(path)).toBe(image)
  })
})

describe('hotkey recorder', () => {
  it.each([
    [{ key: 'k', ctrlKey: true, shiftKey: true }, 'Ctrl+Shift+K'],
    [{ key: 'a', ctrlKey: true }, 'Ctrl+A'],
    [{ key: 'ArrowUp', ctrlKey: true }, 'Ctrl+ARROWUP'],
    [{ key: '1', altKey: true }, 'Alt+1'],
    [{ key: 'F5' }, 'F5'],
    [{ key: 'F12', shiftKey: true }, 'Shift+F12'],
    [{ key: 'q', metaKey: true }, 'Meta+Q'],
    [{ key: 'Control', ctrlKey: true }, null],
    [{ key: 'Shift', ctrlKey: true, shiftKey: true }, null],
    [{ key: 'k' }, null],
    [{ key: '!', shiftKey: true }, null],
    [{ key: 'Tab', shiftKey: true }, null],
    [{ key: 'Enter' }, null],
  ])('%j records %j', (event, expected) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    vi.spyOn(console, 'log').mockImplementation(() => {})
    expect(recordedHotkey(event, canRegisterShortcut)).toBe(expected)
  })

  it('writes the modifiers in a fixed order', () => {
    const event = { key: 'x', metaKey: true, altKey: true, shiftKey: true, ctrlKey: true }
    expect(combinationOf(event).text).toBe('Ctrl+Shift+Alt+Meta+X')
  })
})
