import { describe, expect, it, vi } from 'vitest'
import {
  composeEditorText,
  displayTextOf,
  editorAttachments,
  isImageFile,
  plainPath,
} from '../../phrases/phraseText.js'
import { recordKeyEvent } from '../../phrases/hotkeyRecorder.js'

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
  const needsModifier = { refused: 'phrases.hotkeyNeedsModifier' }
  it.each([
    [{ key: 'k', ctrlKey: true, shiftKey: true }, { hotkey: 'Ctrl+Shift+K' }],
    [{ key: 'a', ctrlKey: true }, { hotkey: 'Ctrl+A' }],
    [{ key: 'ArrowUp', ctrlKey: true }, { hotkey: 'Ctrl+ARROWUP' }],
    [{ key: '1', altKey: true }, { hotkey: 'Alt+1' }],
    [{ key: '+', ctrlKey: true }, { hotkey: 'Ctrl++' }],
    [{ key: 'F5' }, needsModifier],
    [{ key: 'F12', shiftKey: true }, needsModifier],
    [{ key: 'q', metaKey: true }, { hotkey: 'Meta+Q' }],
    [{ key: 'Control', ctrlKey: true }, null],
    [{ key: 'Shift', ctrlKey: true, shiftKey: true }, null],
    [{ key: 'k' }, needsModifier],
    [{ key: '!', shiftKey: true }, needsModifier],
    [{ key: 'Tab', shiftKey: true }, needsModifier],
    [{ key: 'Enter' }, { refused: 'phrases.hotkeyReserved' }],
    [{ key: 'v', ctrlKey: true }, { refused: 'phrases.hotkeyReserved' }],
    [{ key: 'Unidentified', ctrlKey: true, shiftKey: true }, { refused: 'phrases.hotkeyUnknownKey' }],
  ])('%j records %j', (event, expected) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    expect(recordKeyEvent(event)).toEqual(expected)
  })

  it('writes the modifiers in a fixed order', () => {
    const event = { key: 'x', metaKey: true, altKey: true, shiftKey: true, ctrlKey: true }
    expect(recordKeyEvent(event)).toEqual({ hotkey: 'Ctrl+Shift+Alt+Meta+X' })
  })
})
