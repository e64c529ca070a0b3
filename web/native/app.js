// The program's name, version and identifier, as the framework reports them.
import { invoke } from './core.js'

export function getVersion() { return invoke('plugin:app|version') }
export function getName() { return invoke('plugin:app|name') }
export function getIdentifier() { return invoke('plugin:app|identifier') }
export function getBundleType() { return invoke('plugin:app|bundle_type') }
