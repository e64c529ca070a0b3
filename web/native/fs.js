// Files the user chose in a dialog of dialog.js; every other path is refused.
// Bytes travel as base64 text.
import { base64ToBytes, bytesToBase64, invoke } from './core.js'

export async function readFile(path) {
  return base64ToBytes(await invoke('plugin:fs|read_file', { path }))
}

// UTF-8, a leading byte-order mark dropped.
export function readTextFile(path) { return invoke('plugin:fs|read_text_file', { path }) }

export function writeFile(path, data) {
  const bytes = data instanceof Uint8Array ? data : new Uint8Array(data)
  return invoke('plugin:fs|write_file', { path, data: bytesToBase64(bytes) })
}

export function writeTextFile(path, text) { return invoke('plugin:fs|write_text_file', { path, data: String(text) }) }
export function exists(path) { return invoke('plugin:fs|exists', { path }) }
export function mkdir(path, options = {}) { return invoke('plugin:fs|mkdir', { path, options }) }
export function remove(path, options = {}) { return invoke('plugin:fs|remove', { path, options }) }
export function readDir(path) { return invoke('plugin:fs|read_dir', { path }) }
