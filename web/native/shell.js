// Opening a mailto:, tel: or web address in its default handler (the browser).
import { invoke } from './core.js'

export function open(path) { return invoke('plugin:shell|open', { path }) }
