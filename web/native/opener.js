// Opening paths and addresses with the system's default handler.
import { invoke } from './core.js'

export function openPath(path) { return invoke('plugin:opener|open_path', { path }) }
export function openUrl(url) { return invoke('plugin:opener|open_url', { url }) }
export function revealItemInDir(path) {
  return invoke('plugin:opener|reveal_item_in_dir', Array.isArray(path) ? { paths: path } : { path })
}
