// The current window, "main", as the front end drives it.
import { invoke } from './core.js'
import { listen } from './event.js'

// Sent by the native side whenever the window stands at another place or has
// another size, whoever moved or resized it: { x, y } and { width, height } in
// physical pixels.
export const WINDOW_MOVED_EVENT = 'window://moved'
export const WINDOW_RESIZED_EVENT = 'window://resized'

class AppWindow {
  constructor(label) {
    this.label = label
  }

  #call(command, args = {}) {
    return invoke(`plugin:window|${command}`, { label: this.label, ...args })
  }

  minimize() { return this.#call('minimize') }
  unminimize() { return this.#call('unminimize') }
  show() { return this.#call('show') }
  hide() { return this.#call('hide') }
  close() { return this.#call('close') }
  setFocus() { return this.#call('set_focus') }
  isVisible() { return this.#call('is_visible') }
  isMinimized() { return this.#call('is_minimized') }
  setAlwaysOnTop(alwaysOnTop) { return this.#call('set_always_on_top', { value: alwaysOnTop }) }
  isAlwaysOnTop() { return this.#call('is_always_on_top') }
  startDragging() { return this.#call('start_dragging') }
  toggleMaximize() { return this.#call('internal_toggle_maximize') }
  // Each resolves to the function that stops the handler.
  onMoved(handler) { return listen(WINDOW_MOVED_EVENT, (e) => handler(e.payload), { target: this.label }) }
  onResized(handler) { return listen(WINDOW_RESIZED_EVENT, (e) => handler(e.payload), { target: this.label }) }
}

const main = new AppWindow('main')

export function getCurrentWindow() {
  return main
}
