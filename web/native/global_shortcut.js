// System-wide hotkeys through the global-shortcut plugin. Each press and each
// release of a registered combination calls the handler with
// { shortcut, id, state }, state being "Pressed" or "Released".
import { Channel, invoke } from './core.js'

function list(shortcuts) {
  return Array.isArray(shortcuts) ? shortcuts : [shortcuts]
}

// The registration of each combination: its channel, and those of its
// combinations not registered anew since. A press reported just before its
// combination was released may still be on its way after the release is
// answered, so a channel goes only once each of its combinations has been
// registered again: as often as the hotkeys are registered anew, one channel
// per combination stays.
const holders = new Map()

// Rejects with the plugin's text when a combination cannot be read or is held
// already, by this program or by another application; then none is registered.
export async function register(shortcuts, handler) {
  const texts = list(shortcuts)
  const channel = new Channel((event) => handler(event))
  let answer
  try {
    answer = await invoke('plugin:global-shortcut|register', { shortcuts: texts, handler: channel })
  } catch (e) {
    channel.close()
    throw e
  }
  const holder = { channel, texts: new Set(texts) }
  for (const text of holder.texts) {
    const before = holders.get(text)
    holders.set(text, holder)
    if (!before) continue
    before.texts.delete(text)
    if (before.texts.size === 0) before.channel.close()
  }
  return answer
}

export function unregister(shortcuts) {
  return invoke('plugin:global-shortcut|unregister', { shortcuts: list(shortcuts) })
}

// Whether this program holds the combination.
export function isRegistered(shortcut) {
  return invoke('plugin:global-shortcut|is_registered', { shortcut })
}
