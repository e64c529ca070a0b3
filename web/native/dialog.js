// File and message dialogs. open and save resolve to the chosen path (a list
// for open with `multiple`), or null when the user cancels. Only paths chosen
// here can be read and written through fs.js.
import { invoke } from './core.js'

// options: { multiple, directory, filters: [{ name, extensions }], defaultPath, title }
export function open(options = {}) { return invoke('plugin:dialog|open', { options }) }
// options: { defaultPath, filters: [{ name, extensions }], title }
export function save(options = {}) { return invoke('plugin:dialog|save', { options }) }

function messageArgs(message, options) {
  const o = typeof options === 'string' ? { title: options } : options ?? {}
  return { message: String(message), title: o.title, kind: o.kind, okLabel: o.okLabel, cancelLabel: o.cancelLabel }
}

export function message(text, options) { return invoke('plugin:dialog|message', messageArgs(text, options)) }
export function ask(text, options) { return invoke('plugin:dialog|ask', messageArgs(text, options)) }
export function confirm(text, options) { return invoke('plugin:dialog|confirm', messageArgs(text, options)) }
