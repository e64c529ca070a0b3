// Facts about the operating system.
import { invoke } from './core.js'

export function arch() { return invoke('plugin:os|arch') }
export function exeExtension() { return invoke('plugin:os|exe_extension') }
export function family() { return invoke('plugin:os|family') }
export function locale() { return invoke('plugin:os|locale') }
export function type() { return invoke('plugin:os|os_type') }
export function platform() { return invoke('plugin:os|platform') }
export function version() { return invoke('plugin:os|version') }
