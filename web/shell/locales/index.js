// The message tables of the interface, keyed by language code.
import en from './en.js'

export const messages = { en }
