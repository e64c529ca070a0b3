// Docking: the 2,000 ms poll for the IM window in the foreground, the 50 ms
// position tracking, the switches, and delivery into the target window.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fake } from '../support/fake_native.js'
import { freshStore, resetServices } from './store_helpers.js'
import { EXISTENCE_CHECK_TICKS } from '../../shell/stores/app/docking.js'

vi.mock('../../shell/services/tokens.js', async () => (await import('./store_helpers.js')).tokensModule)
vi.mock('../../shell/services/api.js', async () => (await import('./store_helpers.js')).apiModule)
vi.mock('../../shell/services/globalShortcut.js', async () => (await import('./store_helpers.js')).shortcutModule)
vi.mock('../../shell/services/update.js', async () => (await import('./store_helpers.js')).updateModule)

const CHAT = { title: 'Chat', process_name: 'chat.exe', hwnd: 101 }
const OTHER = { title: 'Other', process_name: 'other.exe', hwnd: 202 }

// The foreground window as get_active_im_window sees it (null: none in front)
// and whether is_window_active answers true.
let foreground
let targetActive

beforeEach(() => {
  resetServices()
  vi.useFakeTimers()
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
  foreground = null
  targetActive = true
  fake.on('get_active_im_window', () => {
    if (!foreground) throw 'Active window is not an IM application or supported browser'
    return foreground
  })
  fake.on('is_window_active', () => targetActive)
  fake.on('get_window_rect', { left: 0, top: 100, right: 800, bottom: 700 })
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

const count = (cmd) => fake.callsOf(cmd).length
const tick = (ms) => vi.advanceTimersByTimeAsync(ms)

// Whether the tracking runs: is_window_active is asked within the next 50 ms.
async function tracking() {
  const before = count('is_window_active')
  await tick(50)
  return count('is_window_active') > before
}

async function docked(store, window = CHAT) {
  foreground = window
  store.startAutoAttach()
  await tick(2000)
}

describe('poll', () => {
  it('starts one poll whose first tick comes 2,000 ms after the latest start', async () => {
    const store = await freshStore()
    store.startAutoAttach()
    await tick(1500)
    store.startAutoAttach()
    await tick(1999)
    expect(count('get_active_im_window')).toBe(0)
    await tick(1)
    expect(count('get_active_im_window')).toBe(1)
    await tick(2000)
    expect(count('get_active_im_window')).toBe(2)
  })

  it('with no IM window in front changes nothing and logs nothing', async () => {
    const store = await freshStore()
    store.startAutoAttach()
    await tick(6000)
    expect(store.attachedApp).toBeNull()
    expect(count('attach_to_window')).toBe(0)
    expect(console.error).not.toHaveBeenCalled()
  })

  it('an answer without hwnd is ignored', async () => {
    const store = await freshStore()
    await docked(store, { title: 'x', process_name: 'x.exe', hwnd: 0 })
    expect(store.attachedApp).toBeNull()
  })

  it('a new window with docking on: target set, attach_to_window, then tracking', async () => {
    const store = await freshStore()
    await docked(store)
    expect(store.attachedApp).toEqual(CHAT)
    expect(fake.callsOf('attach_to_window')).toEqual([{ hwnd: 101 }])
    expect(await tracking()).toBe(true)
    expect(fake.callsOf('set_current_window_position').at(-1)).toEqual({ x: 800, y: 100, width: 0, height: 600 })
  })

  it('the same window again with tracking running calls nothing besides the poll', async () => {
    const store = await freshStore()
    await docked(store)
    const before = fake.calls.filter(([c]) => c !== 'is_window_active' && c !== 'get_window_rect' && c !== 'set_current_window_position').length
    await tick(2000)
    const after = fake.calls.filter(([c]) => c !== 'is_window_active' && c !== 'get_window_rect' && c !== 'set_current_window_position').length
    expect(after - before).toBe(1)
    expect(count('attach_to_window')).toBe(1)
  })

  it('a new window with docking off: target follows, but the main window is never moved', async () => {
    localStorage.setItem('autoAttachEnabled', 'false')
    const store = await freshStore()
    await store.init()
    await docked(store)
    foreground = OTHER
    await tick(2000)
    expect(store.attachedApp).toEqual(OTHER)
    expect(count('attach_to_window')).toBe(0)
    expect(count('set_current_window_position')).toBe(0)
    expect(await tracking()).toBe(false)
  })

  it('a failed attach keeps the new target; the next tick on the same window starts the tracking', async () => {
    fake.on('attach_to_window', () => { throw 'Failed to get window rectangle' })
    const store = await freshStore()
    await docked(store)
    expect(store.attachedApp).toEqual(CHAT)
    expect(console.error).toHaveBeenCalledWith('Failed to attach to app:', 'Failed to get window rectangle')
    expect(await tracking()).toBe(false)
    await tick(1950)
    expect(await tracking()).toBe(true)
    expect(count('attach_to_window')).toBe(1)
  })
})

describe('tracking', () => {
  it('idles while the target is not in front: no rectangle read, no move', async () => {
    const store = await freshStore()
    await docked(store)
    targetActive = false
    await tick(50)
    const rects = count('get_window_rect')
    const moves = count('set_current_window_position')
    await tick(500)
    expect(count('get_window_rect')).toBe(rects)
    expect(count('set_current_window_position')).toBe(moves)
    expect(await tracking()).toBe(true)
  })

  it('moves the main window only when the target rectangle changed, and again after the target was behind', async () => {
    const store = await freshStore()
    await docked(store)
    await tick(500)
    expect(fake.callsOf('set_current_window_position')).toEqual([{ x: 800, y: 100, width: 0, height: 600 }])
    fake.on('get_window_rect', { left: 10, top: 120, right: 810, bottom: 700 })
    await tick(500)
    expect(fake.callsOf('set_current_window_position').slice(1)).toEqual([{ x: 810, y: 120, width: 0, height: 580 }])
    // Behind another window, the user may have moved the main window: placed anew.
    targetActive = false
    await tick(100)
    targetActive = true
    await tick(500)
    expect(count('set_current_window_position')).toBe(3)
  })

  it('asks nothing while the own window of the program has the focus, and resumes when it loses it', async () => {
    const store = await freshStore()
    await docked(store)
    await tick(100)
    const focus = vi.spyOn(document, 'hasFocus').mockReturnValue(true)
    const before = fake.calls.length
    await tick(1000)
    expect(fake.calls.slice(before).map(([c]) => c)).toEqual([])
    focus.mockReturnValue(false)
    await tick(50)
    expect(count('set_current_window_position')).toBe(2)
  })

  it('a target behind other windows is asked for its rectangle every 2 s; once it is gone the tracking stops', async () => {
    const store = await freshStore()
    await docked(store)
    await tick(100)
    targetActive = false
    foreground = null
    const rects = count('get_window_rect')
    await tick(50 * EXISTENCE_CHECK_TICKS * 2)
    expect(count('get_window_rect') - rects).toBe(2)
    expect(count('set_current_window_position')).toBe(1)
    expect(await tracking()).toBe(true)

    fake.on('get_window_rect', () => { throw 'Failed to get window rectangle' })
    await tick(50 * EXISTENCE_CHECK_TICKS)
    expect(console.error).toHaveBeenCalledWith('Position tracking error:', 'Failed to get window rectangle')
    const asked = count('is_window_active') + count('get_window_rect')
    await tick(4000)
    expect(count('is_window_active') + count('get_window_rect')).toBe(asked)
    expect(store.attachedApp).toEqual(CHAT)
  })

  it('a chat closed while in front ends the tracking at the next tick', async () => {
    const store = await freshStore()
    await docked(store)
    await tick(100)
    targetActive = false
    fake.on('get_window_rect', () => { throw 'Failed to get window rectangle' })
    await tick(50)
    expect(await tracking()).toBe(false)
  })

  it('a failing tick logs and stops the tracking; the next poll on the same target restarts it', async () => {
    const store = await freshStore()
    await docked(store)
    fake.on('get_window_rect', () => { throw 'Failed to get window rectangle' })
    await tick(50)
    expect(console.error).toHaveBeenCalledWith('Position tracking error:', 'Failed to get window rectangle')
    expect(await tracking()).toBe(false)
    fake.on('get_window_rect', { left: 0, top: 0, right: 10, bottom: 10 })
    await tick(2000)
    expect(await tracking()).toBe(true)
  })

  it('a tick does not start while the previous one still waits for the native side', async () => {
    const store = await freshStore()
    await docked(store)
    let release
    fake.on('is_window_active', () => new Promise((r) => { release = r }))
    const before = count('is_window_active')
    await tick(500)
    expect(count('is_window_active') - before).toBe(1)
    release(false)
    await tick(50)
    expect(count('is_window_active') - before).toBe(2)
  })

  it('a poll tick does not start while the previous one still waits for attach_to_window', async () => {
    let release
    fake.on('attach_to_window', () => new Promise((r) => { release = r }))
    const store = await freshStore()
    await docked(store)
    await tick(6000)
    expect(count('get_active_im_window')).toBe(1)
    release(null)
    await tick(2000)
    expect(count('get_active_im_window')).toBe(2)
  })
})

describe('switches', () => {
  it('toggleAutoAttach: off stops the tracking and stores "false"; on resumes it without a new attach', async () => {
    const store = await freshStore()
    await docked(store)
    store.toggleAutoAttach()
    expect(store.autoAttachEnabled).toBe(false)
    expect(localStorage.getItem('autoAttachEnabled')).toBe('false')
    expect(await tracking()).toBe(false)
    store.toggleAutoAttach()
    expect(localStorage.getItem('autoAttachEnabled')).toBe('true')
    expect(await tracking()).toBe(true)
    expect(count('attach_to_window')).toBe(1)
  })

  it('toggleAutoAttach starts the poll when none runs', async () => {
    const store = await freshStore()
    store.toggleAutoAttach()
    await tick(2000)
    expect(count('get_active_im_window')).toBe(1)
  })

  it('the poll turns off tracking that runs while docking is off', async () => {
    const store = await freshStore()
    await docked(store)
    store.autoAttachEnabled = false // set directly: tracking still runs
    expect(await tracking()).toBe(true)
    await tick(1950)
    expect(await tracking()).toBe(false)
  })

  it('toggleAttachToBrowser flips the native setting, clears the target and stores the value', async () => {
    const store = await freshStore()
    await docked(store)
    await expect(store.toggleAttachToBrowser()).resolves.toBe(true)
    expect(fake.callsOf('set_attach_to_browser')).toEqual([{ include_browsers: true }])
    expect(store.attachedApp).toBeNull()
    expect(localStorage.getItem('attachToBrowser')).toBe('true')
    await expect(store.sendTextToApp('hi')).resolves.toBe('no-target')
    expect(await tracking()).toBe(false)
    await tick(2000)
    expect(store.attachedApp).toEqual(CHAT)
    expect(count('attach_to_window')).toBe(2)
  })

  it('a failed toggleAttachToBrowser rejects and changes nothing', async () => {
    fake.on('set_attach_to_browser', () => { throw 'Failed to lock browser attach settings: poisoned' })
    const store = await freshStore()
    await docked(store)
    await expect(store.toggleAttachToBrowser()).rejects.toBe('Failed to lock browser attach settings: poisoned')
    expect(store.attachToBrowser).toBe(false)
    expect(store.attachedApp).toEqual(CHAT)
    expect(localStorage.getItem('attachToBrowser')).toBeNull()
  })
})

describe('delivery', () => {
  it.each([
    ['sendTextToApp', 'send_text_to_window', 'Failed to send text:'],
    ['pasteTextToApp', 'paste_text_to_window', 'Failed to paste text:'],
  ])('%s tells whether the text was delivered, had no target, or failed', async (member, command, failText) => {
    const store = await freshStore()
    await expect(store[member]('hello')).resolves.toBe('no-target')
    expect(count(command)).toBe(0)

    await docked(store)
    await expect(store[member]('hello\nfile://C:/a.png')).resolves.toBe('delivered')
    expect(fake.callsOf(command)).toEqual([{ hwnd: 101, text: 'hello\nfile://C:/a.png' }])

    fake.on(command, () => { throw 'Failed to set foreground window' })
    await expect(store[member]('hello')).resolves.toBe('failed')
    expect(console.error).toHaveBeenCalledWith(failText, 'Failed to set foreground window')
    expect(store.lastDeliveryFailure()).toBe('Failed to set foreground window')
  })

  it('copyToClipboard needs no target, logs the length only, and rejects with the native text', async () => {
    const store = await freshStore()
    await store.copyToClipboard('private words')
    expect(fake.callsOf('copy_to_clipboard')).toEqual([{ text: 'private words' }])
    expect(console.log).toHaveBeenCalledWith('Text copied to clipboard:', 13)
    expect(JSON.stringify(console.log.mock.calls)).not.toContain('private words')
    fake.on('copy_to_clipboard', () => { throw 'Failed to set clipboard text: busy' })
    await expect(store.copyToClipboard('x')).rejects.toBe('Failed to set clipboard text: busy')
  })
})

describe('tracking and the own window', () => {
  // The page's own focus and blur, as the web view reports them. While the
  // own window has the focus no IM window is in front.
  function ownFocus(focused) {
    document.hasFocus.mockReturnValue(focused)
    foreground = focused ? null : CHAT
    window.dispatchEvent(new FocusEvent(focused ? 'focus' : 'blur'))
  }

  // Docked beside the chat, which has the focus.
  beforeEach(() => { vi.spyOn(document, 'hasFocus').mockReturnValue(false) })

  // Whether a tracking tick woke the page within the next second: every tick
  // asks first whether the own window has the focus.
  async function woken() {
    const before = document.hasFocus.mock.calls.length
    await tick(1000)
    return document.hasFocus.mock.calls.length > before
  }

  it('no tracking tick wakes the page while the own window has the focus; after its blur the panel is placed again', async () => {
    const store = await freshStore()
    await docked(store)
    await tick(100)
    ownFocus(true)
    const before = fake.calls.filter(([c]) => c !== 'get_active_im_window').length
    expect(await woken()).toBe(false)
    expect(fake.calls.filter(([c]) => c !== 'get_active_im_window')).toHaveLength(before)
    ownFocus(false)
    await tick(50)
    expect(count('set_current_window_position')).toBe(2)
  })

  it('docking switched on from the title bar, the own window in front, tracks once that window loses the focus', async () => {
    const store = await freshStore()
    await docked(store)
    ownFocus(true)
    store.toggleAutoAttach()
    store.toggleAutoAttach()
    expect(await woken()).toBe(false)
    ownFocus(false)
    expect(await tracking()).toBe(true)
  })

  it('a move under way when the own window took the focus: after the blur the panel is placed again', async () => {
    const store = await freshStore()
    let release
    fake.on('set_current_window_position', () => new Promise((r) => { release = r }))
    await docked(store)
    await tick(50)
    ownFocus(true)
    // The user drags the panel elsewhere while the move is still answered.
    fake.emit('window://moved', { x: 300, y: 40 })
    release(null)
    fake.on('set_current_window_position', null)
    ownFocus(false)
    await tick(100)
    expect(count('set_current_window_position')).toBe(2)
  })

  it('a blur that never came: the next poll that finds the chat in front resumes the tracking', async () => {
    const store = await freshStore()
    await docked(store)
    ownFocus(true)
    document.hasFocus.mockReturnValue(false)
    foreground = CHAT
    await tick(2000)
    expect(await tracking()).toBe(true)
  })

  it.each([
    ['moved', 'window://moved', { x: 40, y: 30 }],
    ['resized', 'window://resized', { width: 400, height: 300 }],
  ])('a panel %s by another program while the chat stays in front is put back at the next tick', async (_, event, payload) => {
    const store = await freshStore()
    await docked(store)
    await tick(500)
    expect(fake.listenerCount(event)).toBe(1)
    // Nothing moves: each tick asks whether the chat is in front and for its
    // rectangle, and nothing else.
    const before = fake.calls.length
    await tick(1000)
    const asked = fake.calls.slice(before).map(([c]) => c)
    expect(new Set(asked)).toEqual(new Set(['is_window_active', 'get_window_rect']))
    expect(count('set_current_window_position')).toBe(1)

    fake.emit(event, payload)
    await tick(50)
    expect(fake.callsOf('set_current_window_position')).toEqual([
      { x: 800, y: 100, width: 0, height: 600 },
      { x: 800, y: 100, width: 0, height: 600 },
    ])
    // The report of that placing itself places it once more, and then it stays.
    fake.emit(event, payload)
    await tick(1000)
    expect(count('set_current_window_position')).toBe(3)
  })
})
