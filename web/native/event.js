// Events from the native side. `listen` resolves to an unlisten function; the
// handler receives { event, id, payload }.
import { invoke } from './core.js'

export function listen(event, handler, options) {
  return window.__PELLORIN__.listen(event, handler, options)
}

export async function once(event, handler, options) {
  const unlisten = await listen(
    event,
    (e) => {
      unlisten()
      handler(e)
    },
    options,
  )
  return unlisten
}

export function emit(event, payload) {
  return invoke('plugin:event|emit', { event, payload })
}

export function emitTo(target, event, payload) {
  return invoke('plugin:event|emit_to', { target, event, payload })
}
