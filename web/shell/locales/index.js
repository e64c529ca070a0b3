// The message tables of the interface, keyed by language code.
import en from './en.js'
import zhCN from './zh-CN.js'
import zhTW from './zh-TW.js'
import ko from './ko.js'
import ja from './ja.js'

export const messages = { en, 'zh-CN': zhCN, 'zh-TW': zhTW, ko, ja }
