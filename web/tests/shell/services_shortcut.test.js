import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fake } from '../support/fake_native.js'
import { GlobalShortcutService, canRegisterShortcut, isValidShortcut } from '../../shell/services/globalShortcut.js'
import { canonicalShortcut } from '../../shell/hotkeys.js'

// The hotkey facility: one registration per combination (under any spelling
// the native reader takes), refusing one held already or one that another
// application holds.
function facility({ heldElsewhere = [] } = {}) {
  const held = new Map()
  const key = (text) => canonicalShortcut(text) ?? text.toLowerCase()
  fake.on('plugin:global-shortcut|register', ({ shortcuts: [text], handler }) => {
    if (held.has(key(text)) || heldElsewhere.includes(text)) throw `shortcut "${text}" is already registered`
    held.set(key(text), { text, handler })
  })
  fake.on('plugin:global-shortcut|unregister', ({ shortcuts: [text] }) => {
    if (!held.delete(key(text))) throw `shortcut "${text}" is not registered`
  })
  fake.on('plugin:global-shortcut|is_registered', ({ shortcut }) => held.has(key(shortcut)))
  return {
    texts: () => [...held.values()].map((h) => h.text),
    press(text, state = 'Pressed') {
      const h = held.get(key(text))
      fake.push(h.handler, { shortcut: text, id: 1, state })
    },
  }
}

function mainWindow({ visible = true, minimized = false } = {}) {
  fake.on('plugin:window|is_visible', () => visible)
  fake.on('plugin:window|is_minimized', () => minimized)
  const ops = () => fake.calls.map(([c]) => c).filter((c) => /\|(hide|show|unminimize|set_focus)$/.test(c))
    .map((c) => c.split('|')[1])
  return { ops }
}

let service
beforeEach(() => {
  vi.useFakeTimers()
  for (const level of ['log', 'warn', 'error']) vi.spyOn(console, level).mockImplementation(() => {})
  service = new GlobalShortcutService()
})

afterEach(() => {
  delete window.sendPhraseText
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('shortcut rules', () => {
  it.each([
    ['Ctrl+K', true, true], ['Ctrl+Shift+S', true, true], ['Alt+1', true, true], ['Meta+ENTER', true, true],
    ['Shift+F5', true, false], ['F5', false, false], ['F24', false, false], ['Alt+f12', true, true], ['Ctrl+F25', true, false],
    ['Ctrl++', true, true], ['Ctrl+V', true, false], ['Control+v', false, false], ['Ctrl+Shift+UNIDENTIFIED', true, false],
    ['Shift+A', true, false], ['A', false, false], ['Ctrl', false, false], ['Ctrl+Shift', true, false],
    ['Ctrl+A+B', true, false], ['Control+K', false, true], ['ctrl+k', false, true], ['Ctrl+', true, false], ['', false, false],
  ])('%j: valid %s, can be registered %s', (text, valid, registrable) => {
    expect(isValidShortcut(text)).toBe(valid)
    expect(canRegisterShortcut(text)).toBe(registrable)
  })
})

describe('show/hide hotkey', () => {
  it('init registers the stored hotkey and restores the phrase switch', async () => {
    const f = facility()
    localStorage.setItem('globalHotkey', 'Ctrl+Shift+S')
    localStorage.setItem('phraseShortcutsEnabled', 'yes')
    await service.init()
    expect(f.texts()).toEqual(['Ctrl+Shift+S'])
    expect(service.getCurrentShortcut()).toBe('Ctrl+Shift+S')
    expect(service.getPhraseShortcutsEnabled()).toBe(false)
  })

  it('a stored switch that is off releases phrase hotkeys registered before init', async () => {
    const f = facility()
    localStorage.setItem('phraseShortcutsEnabled', 'false')
    localStorage.setItem('globalHotkey', 'Ctrl+Shift+S')
    const init = service.init()
    await service.registerAllPhraseShortcuts(() => [{ id: 'p1', hotkey: 'Ctrl+1', text: 'x' }])
    await init
    expect(f.texts()).toEqual(['Ctrl+Shift+S'])
  })

  it('init leaves a stored text that cannot be registered inert', async () => {
    const f = facility()
    localStorage.setItem('globalHotkey', 'Shift+A')
    await service.init()
    expect(f.texts()).toEqual([])
    expect(service.getPhraseShortcutsEnabled()).toBe(true)
    expect(console.error).toHaveBeenCalledWith('Failed to register saved shortcut on init:', expect.any(Error))
  })

  it.each([
    [{ visible: true, minimized: false }, ['hide']],
    [{ visible: false, minimized: false }, ['show', 'set_focus']],
    [{ visible: true, minimized: true }, ['unminimize', 'show', 'set_focus']],
  ])('a press toggles a window %j once, and its release does nothing', async (state, ops) => {
    const f = facility()
    const win = mainWindow(state)
    await service.register('Ctrl+Shift+S')
    f.press('Ctrl+Shift+S')
    await vi.advanceTimersByTimeAsync(500)
    f.press('Ctrl+Shift+S', 'Released')
    await vi.advanceTimersByTimeAsync(500)
    expect(win.ops()).toEqual(ops)
  })

  it('a change registers the new hotkey before releasing the old one', async () => {
    const f = facility()
    await service.register('Ctrl+Shift+S')
    await service.register('Ctrl+Alt+H')
    const cmds = fake.calls.map(([c, a]) => `${c.split('|')[1]} ${a.shortcuts ?? a.shortcut}`)
    expect(cmds.slice(cmds.indexOf('register Ctrl+Alt+H'))).toEqual([
      'register Ctrl+Alt+H', 'is_registered Ctrl+Shift+S', 'unregister Ctrl+Shift+S',
    ])
    expect(f.texts()).toEqual(['Ctrl+Alt+H'])
    expect(localStorage.getItem('globalHotkey')).toBe('Ctrl+Alt+H')
  })

  it.each([
    ['held by another application', 'Ctrl+Alt+H'],
    ['of modifiers only', 'Ctrl+Shift'],
  ])('a change to a combination %s keeps the old hotkey working', async (_, text) => {
    const f = facility({ heldElsewhere: ['Ctrl+Alt+H'] })
    const win = mainWindow()
    await service.register('Ctrl+Shift+S')
    await expect(service.register(text)).rejects.toBeTruthy()
    expect(f.texts()).toEqual(['Ctrl+Shift+S'])
    expect(service.getCurrentShortcut()).toBe('Ctrl+Shift+S')
    expect(localStorage.getItem('globalHotkey')).toBe('Ctrl+Shift+S')
    f.press('Ctrl+Shift+S')
    await vi.advanceTimersByTimeAsync(0)
    expect(win.ops()).toEqual(['hide'])
  })

  it('takes over the text of a phrase hotkey, and clear() forgets it', async () => {
    const f = facility()
    await service.registerPhraseShortcut('Ctrl+1', 'hello', 'p1')
    await service.register('Ctrl+1')
    expect(service.phraseShortcuts.size).toBe(0)
    expect(await service.registerPhraseShortcut('Ctrl+1', 'hello', 'p1')).toBe(false)
    await service.clear()
    expect(f.texts()).toEqual([])
    expect(localStorage.getItem('globalHotkey')).toBeNull()
  })
})

describe('phrase hotkeys', () => {
  const phrase = (id, hotkey, text = `text ${id}`) => ({ id, hotkey, text })

  it('registers only the hotkeys that can be, first phrase first, trimmed', async () => {
    const f = facility()
    const phrases = [
      phrase('p1', ' Ctrl+1 '), phrase('p2', 'A'), phrase('p3', 'Shift+B'), phrase('p4', 'alt+f5'),
      phrase('p5', 'Ctrl+1'), phrase('p6', '   '), phrase('p7', null), phrase('p8', 'ctrl+1'),
      phrase('p9', 'F9'), phrase('p10', 'Control+Digit1'), phrase('p11', 'Ctrl++'),
    ]
    await service.registerAllPhraseShortcuts(() => phrases)
    expect(f.texts()).toEqual(['Ctrl+1', 'Alt+F5', 'Ctrl++'])
    expect([...service.phraseShortcuts]).toEqual([
      ['Ctrl+1', { phraseText: 'text p1', phraseId: 'p1' }], ['Alt+F5', { phraseText: 'text p4', phraseId: 'p4' }],
      ['Ctrl++', { phraseText: 'text p11', phraseId: 'p11' }],
    ])
  })

  it('sends its phrase once per press, not on release, with a 200 ms debounce after the send', async () => {
    const f = facility()
    let finish
    window.sendPhraseText = vi.fn(() => new Promise((resolve) => { finish = resolve }))
    await service.registerAllPhraseShortcuts(() => [phrase('p1', 'Ctrl+1', 'Hello\nfile:///tmp/a.png')])
    f.press('Ctrl+1')
    f.press('Ctrl+1', 'Released')
    f.press('Ctrl+1')
    await vi.advanceTimersByTimeAsync(1000)
    finish('delivered')
    await vi.advanceTimersByTimeAsync(199)
    f.press('Ctrl+1')
    await vi.advanceTimersByTimeAsync(1)
    f.press('Ctrl+1')
    expect(window.sendPhraseText.mock.calls).toEqual([['Hello\nfile:///tmp/a.png'], ['Hello\nfile:///tmp/a.png']])
  })

  it('a hotkey equal to the show/hide hotkey is refused and toggles the window', async () => {
    facility()
    await service.register('Ctrl+Shift+S')
    expect(await service.registerPhraseShortcut('Ctrl+Shift+S', 'x', 'p1')).toBe(false)
    expect(console.warn).toHaveBeenCalledWith('Phrase shortcut Ctrl+Shift+S conflicts with main shortcut')
  })

  it('runs never overlap: a second run waits and reads the list after the first', async () => {
    const f = facility()
    let release
    const gate = new Promise((resolve) => { release = resolve })
    const register = fake.handlers.get('plugin:global-shortcut|register')
    fake.on('plugin:global-shortcut|register', async (args) => {
      if (args.shortcuts[0] === 'Ctrl+1') await gate
      return register(args)
    })
    let list = [phrase('p1', 'Ctrl+1'), phrase('p2', 'Ctrl+2')]
    const first = service.registerAllPhraseShortcuts(() => list)
    await vi.advanceTimersByTimeAsync(0)
    const second = service.registerAllPhraseShortcuts(() => list)
    list = [phrase('p3', 'Ctrl+3')]
    release()
    await Promise.all([first, second])
    expect(f.texts()).toEqual(['Ctrl+3'])
    expect([...service.phraseShortcuts.keys()]).toEqual(['Ctrl+3'])
  })

  it('switching off releases them all and later runs register nothing', async () => {
    const f = facility()
    const list = [phrase('p1', 'Ctrl+1'), phrase('p2', 'Alt+F2')]
    await service.registerAllPhraseShortcuts(() => list)
    await service.setPhraseShortcutsEnabled(false)
    await service.registerAllPhraseShortcuts(() => list)
    expect(f.texts()).toEqual([])
    expect(localStorage.getItem('phraseShortcutsEnabled')).toBe('false')
    await service.setPhraseShortcutsEnabled(true)
    await service.registerAllPhraseShortcuts(() => list)
    expect(f.texts()).toEqual(['Ctrl+1', 'Alt+F2'])
  })

  it('without the root window bridge nothing is sent', async () => {
    const f = facility()
    await service.registerAllPhraseShortcuts(() => [phrase('p1', 'Ctrl+1')])
    f.press('Ctrl+1')
    await vi.advanceTimersByTimeAsync(0)
    expect(console.warn).toHaveBeenCalledWith('sendPhraseText callback not available')
  })
})

describe('what hotkeys may not take from the chat', () => {
  const phrase = (id, hotkey, text = `text ${id}`) => ({ id, hotkey, text })

  it('a phrase hotkey on a keystroke the program sends stays inert and is logged', async () => {
    const f = facility()
    const list = [phrase('p1', 'Ctrl+V'), phrase('p2', 'control+c'), phrase('p3', 'Ctrl+Return'),
      phrase('p4', 'Shift+Insert'), phrase('p5', 'Ctrl+Shift+V')]
    await service.registerAllPhraseShortcuts(() => list)
    expect(f.texts()).toEqual(['Ctrl+Shift+V'])
    expect(console.warn).toHaveBeenCalledWith('Phrase shortcut Ctrl+V is a keystroke the program sends itself, phrase p1')
    await expect(service.register('Ctrl+V')).rejects.toBeTruthy()
  })

  it('the show/hide hotkey takes a phrase hotkey of another spelling for good', async () => {
    const f = facility()
    const win = mainWindow()
    const list = [phrase('p1', 'Control+Q')]
    await service.register('Ctrl+Shift+S')
    await service.registerAllPhraseShortcuts(() => list)
    expect(f.texts()).toEqual(['Ctrl+Shift+S', 'Ctrl+Q'])
    await service.register('Ctrl+Q')
    expect(f.texts()).toEqual(['Ctrl+Q'])
    await service.registerAllPhraseShortcuts(() => list)
    expect(f.texts()).toEqual(['Ctrl+Q'])
    expect(service.phraseShortcuts.size).toBe(0)
    window.sendPhraseText = vi.fn()
    f.press('Ctrl+Q')
    await vi.advanceTimersByTimeAsync(0)
    expect(win.ops()).toEqual(['hide'])
    expect(window.sendPhraseText).not.toHaveBeenCalled()
    // Stored and compared in one form: another spelling is the same hotkey.
    expect(localStorage.getItem('globalHotkey')).toBe('Ctrl+Q')
    expect(await service.register('control+KeyQ')).toBe(true)
    expect(f.texts()).toEqual(['Ctrl+Q'])
  })

  it('switching off during a registration run leaves nothing grabbed', async () => {
    const f = facility()
    const register = fake.handlers.get('plugin:global-shortcut|register')
    fake.on('plugin:global-shortcut|register', async (args) => {
      await new Promise((resolve) => setTimeout(resolve, 10))
      return register(args)
    })
    const keys = [...'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789']
    const list = ['Ctrl+Alt', 'Ctrl+Shift', 'Ctrl+Shift+Alt', 'Meta'].flatMap((mods) => keys.map((k) => `${mods}+${k}`))
      .slice(0, 120).map((hotkey, i) => phrase(`p${i}`, hotkey))
    const run = service.registerAllPhraseShortcuts(() => list)
    await vi.advanceTimersByTimeAsync(400)
    expect(f.texts().length).toBeGreaterThan(0)
    const off = service.setPhraseShortcutsEnabled(false)
    await vi.advanceTimersByTimeAsync(2000)
    await Promise.all([run, off])
    expect(f.texts()).toEqual([])
    expect(service.phraseShortcuts.size).toBe(0)
  })

  it('while a recorder has the focus no hotkey acts or is grabbed; afterwards all are back', async () => {
    const f = facility()
    const win = mainWindow()
    window.sendPhraseText = vi.fn()
    await service.register('Ctrl+Shift+S')
    await service.registerAllPhraseShortcuts(() => [phrase('p1', 'Ctrl+Alt+1'), phrase('p2', 'Ctrl+2')])
    const heldBefore = f.texts()
    const begin = service.beginRecording()
    f.press('Ctrl+Alt+1')  // pressed before the grabs are gone
    f.press('Ctrl+Shift+S')
    await vi.advanceTimersByTimeAsync(0)
    await begin
    expect(f.texts()).toEqual([])
    // A registration run during recording (a sync, say) grabs nothing.
    await service.registerAllPhraseShortcuts(() => [phrase('p1', 'Ctrl+Alt+1'), phrase('p2', 'Ctrl+2')])
    expect(f.texts()).toEqual([])
    await vi.advanceTimersByTimeAsync(500)
    expect(window.sendPhraseText).not.toHaveBeenCalled()
    expect(win.ops()).toEqual([])
    await service.endRecording()
    expect(f.texts()).toEqual(heldBefore)
    f.press('Ctrl+Alt+1')
    await vi.advanceTimersByTimeAsync(0)
    expect(window.sendPhraseText).toHaveBeenCalledTimes(1)
  })
})

describe('hotkeys and the recorders', () => {
  const phrase = (id, hotkey, text = `text ${id}`) => ({ id, hotkey, text })

  // The show/hide hotkey Ctrl+Shift+S and two phrase hotkeys, grabbed.
  async function showHideAndTwoPhrases() {
    const f = facility()
    const win = mainWindow()
    window.sendPhraseText = vi.fn()
    await service.register('Ctrl+Shift+S')
    await service.registerAllPhraseShortcuts(() => [phrase('p1', 'Ctrl+Alt+1'), phrase('p2', 'Ctrl+2')])
    return { f, win }
  }

  it('a combination that reaches a grab while a recorder has the focus goes to that recorder and acts not', async () => {
    const { f, win } = await showHideAndTwoPhrases()
    const first = vi.fn()
    const second = vi.fn()
    const beginFirst = service.beginRecording(first)
    service.endRecording(first)
    const begin = service.beginRecording(second)
    // Pressed before the grabs are gone: only the recorder with the focus gets them, press by press.
    f.press('Ctrl+Alt+1')
    f.press('Ctrl+Alt+1', 'Released')
    f.press('Ctrl+Shift+S')
    await vi.advanceTimersByTimeAsync(500)
    await Promise.all([beginFirst, begin])
    expect(second.mock.calls).toEqual([['Ctrl+Alt+1'], ['Ctrl+Shift+S']])
    expect(first).not.toHaveBeenCalled()
    expect(window.sendPhraseText).not.toHaveBeenCalled()
    expect(win.ops()).toEqual([])
    await service.endRecording(second)
    f.press('Ctrl+Alt+1')
    await vi.advanceTimersByTimeAsync(0)
    expect(second).toHaveBeenCalledTimes(2)
    expect(window.sendPhraseText).toHaveBeenCalledWith('text p1')
  })

  // The settings field makes what it is handed the show/hide hotkey at once,
  // while the grabs are still being released (or made anew after the grab's
  // loss of focus): the change waits for that work instead of racing it.
  it.each([
    ['while the grabs are being released', false],
    ['after the grab took the focus from the window', true],
  ])('a phrase combination handed to the settings field %s becomes the show/hide hotkey', async (_, grabTookFocus) => {
    const { f, win } = await showHideAndTwoPhrases()
    const changes = []
    const take = (shortcut) => changes.push(service.register(shortcut))
    const begin = [service.beginRecording(take)]
    if (grabTookFocus) service.endRecording(take)
    f.press('Ctrl+Alt+1')
    if (grabTookFocus) begin.push(service.beginRecording(take))
    await vi.advanceTimersByTimeAsync(500)
    await Promise.all(begin)
    expect(changes).toHaveLength(1)
    await expect(changes[0]).resolves.toBe(true)
    expect(service.getCurrentShortcut()).toBe('Ctrl+Alt+1')
    expect(console.error).not.toHaveBeenCalled()
    await service.endRecording(take)
    expect(f.texts().sort()).toEqual(['Ctrl+2', 'Ctrl+Alt+1'])
    f.press('Ctrl+Alt+1')
    await vi.advanceTimersByTimeAsync(0)
    expect(win.ops()).toEqual(['hide'])
    expect(window.sendPhraseText).not.toHaveBeenCalled()
  })

  it('the clear button, pressed as the field loses the focus, leaves the show/hide hotkey released', async () => {
    const { f } = await showHideAndTwoPhrases()
    await service.beginRecording()
    const end = service.endRecording()
    await service.clear()
    await end
    expect(f.texts().sort()).toEqual(['Ctrl+2', 'Ctrl+Alt+1'])
    expect(service.getCurrentShortcut()).toBe(null)
    expect(localStorage.getItem('globalHotkey')).toBe(null)
  })

  it('a pressed grab takes the focus from the window, ending the recorder first: the press still goes to it', async () => {
    const { f, win } = await showHideAndTwoPhrases()
    const take = vi.fn()
    const begin = service.beginRecording(take)
    // The window reports the grab's keyboard take-over as a loss of focus before the press arrives.
    const end = service.endRecording(take)
    f.press('Ctrl+Alt+1')
    f.press('Ctrl+Shift+S')
    await vi.advanceTimersByTimeAsync(500)
    await Promise.all([begin, end])
    expect(take.mock.calls).toEqual([['Ctrl+Alt+1'], ['Ctrl+Shift+S']])
    expect(window.sendPhraseText).not.toHaveBeenCalled()
    expect(win.ops()).toEqual([])
    // The grabs made anew act as usual.
    f.press('Ctrl+Alt+1')
    f.press('Ctrl+Shift+S')
    await vi.advanceTimersByTimeAsync(0)
    expect(take).toHaveBeenCalledTimes(2)
    expect(window.sendPhraseText).toHaveBeenCalledWith('text p1')
    expect(win.ops()).toEqual(['hide'])
  })

  it('after a change of order the hotkeys are registered again only when another phrase comes to hold one', async () => {
    const f = facility()
    window.sendPhraseText = vi.fn()
    const greeting = phrase('greeting', 'Ctrl+Alt+1', 'Hello')
    const goodbye = phrase('goodbye', 'Control+Alt+1', 'Bye')
    const other = phrase('other', 'Ctrl+Alt+2')
    let list = [greeting, goodbye, other]
    await service.registerAllPhraseShortcuts(() => list)
    const registrations = () => fake.callsOf('plugin:global-shortcut|register').length
    const before = registrations()
    list = [greeting, other, goodbye]  // the order changed, the holders did not
    await service.registerPhraseShortcutsIfOwnersMoved(() => list)
    expect(registrations()).toBe(before)
    list = [goodbye, greeting, other]  // the goodbye pinned above the greeting
    await service.registerPhraseShortcutsIfOwnersMoved(() => list)
    expect(registrations()).toBeGreaterThan(before)
    expect(service.phraseShortcuts.get('Ctrl+Alt+1')).toEqual({ phraseText: 'Bye', phraseId: 'goodbye' })
    expect(f.texts()).toEqual(['Control+Alt+1', 'Ctrl+Alt+2'].map(canonicalShortcut))
  })
})
