// Named secrets (the account's tokens) in the desktop's Secret Service. A
// missing secret reads as null; without a Secret Service every call rejects with
// a text that begins "The secret store is unavailable".
import { invoke } from './core.js'

export function getSecret(name) { return invoke('plugin:secrets|get', { name }) }
export function setSecret(name, value) { return invoke('plugin:secrets|set', { name, value: String(value) }) }
export function deleteSecret(name) { return invoke('plugin:secrets|delete', { name }) }
// Removes the named item from the web view's local-storage files and rewrites
// them, so that no copy of a secret kept there stays readable on disk.
export function scrubWebStorage(name) { return invoke('plugin:secrets|scrub_web_storage', { name }) }
