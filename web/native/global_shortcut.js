// System-wide hotkeys through the global-shortcut plugin. Each press and each
// release of a registered combination calls the handler with
// { shortcut, id, state }, state being "Pressed" or "Released".
import { Channel, invoke } from './core.js'

function list(shortcuts) {
  return Array.isArray(shortcuts) ? shortcuts : [shortcuts]
}

// Rejects with the plugin's text when a combination cannot be read or is held
// already, by this program or by another application; then none is registered.
export function register(shortcuts, handler) {
  const channel = new Channel((event) => handler(event))
  return invoke('plugin:global-shortcut|register', { shortcuts: list(shortcuts), handler: channel })
}

export function unregister(shortcuts) {
  return invoke('plugin:global-shortcut|unregister', { shortcuts: list(shortcuts) })
}

// Whether this program holds the combination.
export function isRegistered(shortcut) {
  return invoke('plugin:global-shortcut|is_registered', { shortcut })
}
