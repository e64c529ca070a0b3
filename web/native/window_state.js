// The saved window geometry (".window-state.json" in the data directory).
import { invoke } from './core.js'

export const StateFlags = Object.freeze({
  SIZE: 1,
  POSITION: 2,
  MAXIMIZED: 4,
  VISIBLE: 8,
  DECORATIONS: 16,
  FULLSCREEN: 32,
  ALL: 63,
})

export function saveWindowState(flags = StateFlags.ALL) { return invoke('plugin:window-state|save_window_state', { flags }) }
export function restoreStateCurrent(flags = StateFlags.ALL) {
  return invoke('plugin:window-state|restore_state', { label: 'main', flags })
}
export function filename() { return invoke('plugin:window-state|filename') }
