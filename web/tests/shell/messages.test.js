import { describe, expect, it } from 'vitest'
import { createI18n } from 'vue-i18n'
import { messages } from '../../shell/locales/index.js'

const LANGUAGES = ['en', 'zh-CN', 'zh-TW', 'ko', 'ja']

// Every key the interface looks up, in table order.
const KEYS = [
  // app
  'app.title', 'app.autoAttachEnabled', 'app.autoAttachDisabled',
  // login
  'login.title', 'login.description', 'login.googleLogin', 'login.emailLogin',
  'login.emailRegister', 'login.or', 'login.loading', 'login.loginButton',
  'login.googleError', 'login.googleSuccess', 'login.facebookLogin', 'login.guestMode', 'login.facebookError',
  // emailAuth
  'emailAuth.login', 'emailAuth.register', 'emailAuth.email', 'emailAuth.emailPlaceholder',
  'emailAuth.password', 'emailAuth.passwordPlaceholder', 'emailAuth.displayName',
  'emailAuth.displayNamePlaceholder', 'emailAuth.verificationCode',
  'emailAuth.verificationCodePlaceholder', 'emailAuth.sendCode', 'emailAuth.sendingCode',
  'emailAuth.resendCode', 'emailAuth.codeCountdown', 'emailAuth.codeSent',
  'emailAuth.loginButton', 'emailAuth.registerButton', 'emailAuth.loading',
  'emailAuth.switchToRegister', 'emailAuth.switchToLogin', 'emailAuth.loginSuccess',
  'emailAuth.registerSuccess', 'emailAuth.loginError', 'emailAuth.registerError',
  'emailAuth.sendCodeError', 'emailAuth.invalidEmailFormat', 'emailAuth.forgotPassword',
  'emailAuth.resetPasswordTitle', 'emailAuth.resetPasswordDescription',
  'emailAuth.resetCodeSentTo', 'emailAuth.newPassword', 'emailAuth.newPasswordPlaceholder',
  'emailAuth.confirmPassword', 'emailAuth.confirmPasswordPlaceholder',
  'emailAuth.resetPasswordButton', 'emailAuth.resetPasswordSuccess',
  'emailAuth.resetPasswordError', 'emailAuth.passwordMismatch',
  'emailAuth.passwordTooShort', 'emailAuth.passwordLengthError',
  'emailAuth.passwordSpaceError', 'emailAuth.backToLogin', 'emailAuth.rememberEmail',
  'emailAuth.emailAlreadyRegistered', 'emailAuth.emailAvailable', 'emailAuth.codeExpired',
  'emailAuth.codeInvalid', 'emailAuth.tooManyRequests', 'emailAuth.resetPassword',
  // user
  'user.logout', 'user.guest', 'user.logoutConfirm', 'user.logoutMessage', 'user.profile',
  'user.welcome',
  // tabs
  'tabs.attach', 'tabs.phrases', 'tabs.settings',
  // attach
  'attach.title', 'attach.description', 'attach.refresh', 'attach.attached',
  'attach.detach', 'attach.noApps', 'attach.quickTest', 'attach.testPlaceholder',
  // phrases
  'phrases.search', 'phrases.clearSearch', 'phrases.noResults', 'phrases.noPhrases',
  'phrases.editPhrase', 'phrases.addPhrase', 'phrases.text', 'phrases.textPlaceholder',
  'phrases.phraseTitle', 'phrases.titlePlaceholder', 'phrases.group',
  'phrases.selectGroup', 'phrases.addGroup', 'phrases.groupNotExistsError',
  'phrases.textRequired', 'phrases.groupRequired',
  'phrases.hotkey', 'phrases.hotkeyPlaceholder', 'phrases.hotkeyNeedsModifier', 'phrases.hotkeyUnknownKey',
  'phrases.hotkeyReserved', 'phrases.hotkeyTakenByPhrase', 'phrases.hotkeyTakenByShowHide',
  'phrases.hotkeyHeldByPhrase', 'phrases.hotkeyHeldByShowHide', 'phrases.shortcut',
  'phrases.defaultGroup', 'phrases.unknownGroup', 'phrases.copyToClipboardSuccess',
  'phrases.phraseSent', 'phrases.deleteConfirm', 'phrases.deleteMessage',
  'phrases.deleteFailed', 'phrases.saveFailed', 'phrases.moveFailed',
  'phrases.moveSuccess', 'phrases.moveToNewGroupSuccess', 'phrases.copyToGroupSuccess',
  'phrases.copyToNewGroupSuccess', 'phrases.copyFailed', 'phrases.reorderFailed',
  'phrases.pinToTopSuccess', 'phrases.pinToTopFailed', 'phrases.actions.edit',
  'phrases.actions.delete', 'phrases.actions.moveTo', 'phrases.actions.copyTo',
  'phrases.actions.pinToTop', 'phrases.actions.translate', 'phrases.actions.send',
  'phrases.translating', 'phrases.translateAndSent', 'phrases.translateCopied',
  'phrases.translatePasted', 'phrases.translateFailed', 'phrases.translateLoginRequired',
  'phrases.translateNoContent', 'phrases.fileCopiedToClipboard',
  'phrases.failedToCopyFile', 'phrases.selectGroupTitle', 'phrases.targetGroup',
  'phrases.selectGroupPlaceholder', 'phrases.noGroupFound', 'phrases.createGroup',
  'phrases.groupNameTooLong',
  'phrases.moveToGroup', 'phrases.copyToGroup', 'phrases.selectCopyGroupTitle',
  'phrases.globalSearchResults', 'phrases.results', 'phrases.toolbar.expandAll',
  'phrases.toolbar.collapseAll', 'phrases.toolbar.sortMode', 'phrases.toolbar.exitSort',
  'phrases.insertImage', 'phrases.insertFile', 'phrases.attachmentNameRefused', 'phrases.insertEmoji',
  'phrases.phraseSendFailed', 'phrases.sendFailure.message', 'phrases.sendFailure.reasons.notInFront',
  'phrases.sendFailure.reasons.keyHeld', 'phrases.sendFailure.reasons.keysRefused', 'phrases.sendFailure.reasons.notTaken',
  'phrases.sendFailure.reasons.clipboardTaken', 'phrases.sendFailure.reasons.notTextField',
  'phrases.sendFailure.reasons.focusUnknown',
  'phrases.sendFailure.reasons.fieldMissing', 'phrases.sendFailure.reasons.attachmentNotTaken',
  'phrases.sendFailure.reasons.fieldUnread',
  'phrases.sendFailure.reasons.attachmentUnchecked',
  'phrases.sendFailure.reasons.windowLeft', 'phrases.sendFailure.reasons.clipboardFailed',
  'phrases.sendFailure.reasons.fileMissing', 'phrases.sendFailure.where.clipboard', 'phrases.sendFailure.where.field',
  'phrases.sendFailure.where.fetched', 'phrases.sendFailure.where.pasted',
  'phrases.title', 'phrases.description', 'phrases.add',
  'phrases.clearFilter', 'phrases.allGroups', 'phrases.titleColor',
  'phrases.titleColorPlaceholder', 'phrases.noOtherGroups',
  'phrases.actions.sendRegularly', 'phrases.actions.bookmark',
  'phrases.toolbar.toggleGroups',
  // groups
  'groups.addGroup', 'groups.name', 'groups.namePlaceholder', 'groups.editGroup',
  'groups.renameGroup', 'groups.deleteGroup', 'groups.deleteSelected',
  'groups.deleteConfirm', 'groups.deleteSelectedConfirm', 'groups.deleteMessage',
  'groups.deleteSelectedMessage', 'groups.deleteFailed', 'groups.deleteSelectedFailed',
  'groups.deleteSelectedSuccess', 'groups.renameFailed', 'groups.createFailed',
  'groups.selectionMode', 'groups.selected', 'groups.noPhrasesSelected',
  'groups.reorderFailed', 'groups.color',
  // settings
  'settings.title', 'settings.description', 'settings.aboutDescription',
  'settings.appearance', 'settings.theme', 'settings.light', 'settings.dark',
  'settings.system', 'settings.language', 'settings.window', 'settings.alwaysOnTop',
  'settings.autostart', 'settings.attachToBrowser.title',
  'settings.attachToBrowser.enabled', 'settings.attachToBrowser.disabled',
  'settings.attachToBrowser.error', 'settings.aiReply.title', 'settings.aiReply.enabled',
  'settings.aiReply.disabled', 'settings.aiReply.error', 'settings.hotkeys',
  'settings.showHide', 'settings.phraseShortcuts', 'settings.hotkeyPlaceholder',
  'settings.clearHotkey', 'settings.hotkeyTakenFromPhrase', 'settings.translation.title',
  'settings.translation.targetLanguage', 'settings.translation.sendAfterTranslate',
  'settings.translation.settingsSaved', 'settings.translation.sendAfterTranslateEnabled',
  'settings.translation.sendAfterTranslateDisabled', 'settings.data',
  'settings.sync.title', 'settings.sync.status', 'settings.sync.synced',
  'settings.sync.dirty', 'settings.sync.unknown', 'settings.sync.lastSync',
  'settings.sync.syncing', 'settings.sync.autoSyncEnabled', 'settings.backup.title',
  'settings.export', 'settings.import', 'settings.importing', 'settings.importTemplate',
  'settings.clearData', 'settings.clearDataConfirm.title',
  'settings.clearDataConfirm.message', 'settings.clearDataConfirm.confirm',
  'settings.clearDataConfirm.cancel', 'settings.about', 'settings.website',
  'settings.customerService', 'settings.checkUpdate', 'settings.checking',
  'settings.updateAvailable', 'settings.updateNotAvailable', 'settings.updateCheckFailed',
  'settings.validation.invalidFormat', 'settings.validation.missingField',
  'settings.validation.phrasesArrayRequired', 'settings.validation.groupsArrayRequired',
  'settings.validation.categoriesArrayRequired', 'settings.validation.phraseTextMissing',
  'settings.validation.formatValid', 'settings.validation.unnamedCategory',
  'settings.validation.unnamedGroup', 'settings.validation.importedPhrases',
  'settings.exportSettings.phrasesSheetName', 'settings.account', 'settings.login',
  'settings.logout', 'settings.notLoggedIn', 'settings.translation.sendAfterTranslateDesc',
  'settings.sync.syncNow', 'settings.sync.autoSyncDisabled',
  'settings.sync.autoSyncInterval', 'settings.sync.minutes', 'settings.feedback',
  // update
  'update.downloading', 'update.installing', 'update.progress', 'update.downloaded',
  'update.speed', 'update.releaseNotes', 'update.completed',
  // giphy
  'giphy.title', 'giphy.searchPlaceholder', 'giphy.clearSearch', 'giphy.loading',
  'giphy.loadingFailed', 'giphy.retry', 'giphy.noResults', 'giphy.noResultsHint',
  'giphy.buttonTitle', 'giphy.sentToApp', 'giphy.copiedToClipboard', 'giphy.sendFailed',
  'giphy.downloadTooSlow',
  'giphy.tabs.trending', 'giphy.tabs.recent', 'giphy.recent.empty',
  'giphy.recent.emptyHint',
  // colorPicker
  'colorPicker.defaultColor', 'colorPicker.themeColors', 'colorPicker.standardColors',
  'colorPicker.moreColors',
  // common
  'common.save', 'common.cancel', 'common.confirm', 'common.delete', 'common.edit',
  'common.close',
  // toast
  'toast.exportSuccess', 'toast.exportSuccessPastSheetImport', 'toast.exportFailed', 'toast.fileFormatNotSupported',
  'toast.importFailed', 'toast.importInterrupted', 'toast.jsonImportFailed', 'toast.jsonTooLarge', 'toast.excelParseFailed',
  'toast.sheetRefused.file_size', 'toast.sheetRefused.rows', 'toast.sheetRefused.memory', 'toast.sheetRefused.time',
  'toast.sheetRefused.text', 'toast.sheetRefused.total', 'toast.sheetRefused.busy',
  'toast.parsingVondrelData', 'toast.noValidDataRows', 'toast.creatingCategories',
  'toast.creatingGroups', 'toast.importingPhrases', 'toast.importComplete',
  'toast.importFailMessage', 'toast.dataClearSuccess', 'toast.dataClearFailed',
  'toast.excelHeaders.primaryCategory', 'toast.excelHeaders.secondaryCategory',
  'toast.excelHeaders.phraseTitle', 'toast.excelHeaders.phraseContent',
  'toast.unsupportedFileFormat', 'toast.openDialogFailed', 'toast.jsonImportInDevelopment',
  'toast.fileReadFailed', 'toast.excelReadFailed', 'toast.jsonValidationFailed',
  'toast.jsonProcessingData', 'toast.jsonImportSuccess', 'toast.skippingExistingCategory',
  'toast.skippingExistingGroup', 'toast.skippingExistingPhrase',
  'toast.creatingDefaultGroup', 'toast.invalidDataFormat',
  // categories
  'categories.default', 'categories.title', 'categories.name', 'categories.create',
  'categories.edit', 'categories.rename', 'categories.delete', 'categories.deleteConfirm',
  'categories.saveSuccess', 'categories.saveFailed', 'categories.deleteSuccess',
  'categories.deleteFailed',
  'categories.add', 'categories.addCategory', 'categories.namePlaceholder',
  'categories.expand', 'categories.collapse', 'categories.categoryNotExistsError',
  'categories.color', 'categories.empty', 'categories.selectPlaceholder',
  'categories.selected',
  // aiEdit
  'aiEdit.title', 'aiEdit.processing', 'aiEdit.menu.correct', 'aiEdit.menu.polish',
  'aiEdit.menu.shorten', 'aiEdit.menu.expand', 'aiEdit.menu.rewrite',
  'aiEdit.actions.keep', 'aiEdit.actions.undo', 'aiEdit.actions.insert',
  'aiEdit.actions.keepTitle', 'aiEdit.actions.undoTitle', 'aiEdit.actions.insertTitle',
  'aiEdit.errors.emptyText', 'aiEdit.errors.notFound', 'aiEdit.errors.failed',
  'aiEdit.errors.unavailable', 'aiEdit.errors.invalidResponse', 'aiEdit.status.starting',
  'aiEdit.status.completed', 'aiEdit.status.accepted', 'aiEdit.status.rejected',
  'aiEdit.status.inserted', 'aiEdit.actions.accept', 'aiEdit.actions.reject',
  'aiEdit.actions.acceptTitle', 'aiEdit.actions.rejectTitle',
  // errors
  'errors.api.timeout', 'errors.api.networkError', 'errors.api.serverError',
  'errors.api.requestFailed', 'errors.api.invalidResponse',
  'errors.api.serviceUnavailable', 'errors.auth.expired', 'errors.auth.unauthorized',
  'errors.auth.loginRequired', 'errors.auth.tokenInvalid', 'errors.auth.checkEmailFailed',
  'errors.auth.sendVerificationFailed', 'errors.auth.registerFailed',
  'errors.auth.loginFailed', 'errors.auth.getUserInfoFailed',
  'errors.auth.refreshTokenFailed', 'errors.auth.resetPasswordFailed',
  'errors.oauth.timeout', 'errors.oauth.failed', 'errors.oauth.googleFailed',
  'errors.oauth.facebookFailed', 'errors.oauth.callbackServerFailed',
  'errors.translate.timeout', 'errors.translate.failed',
  'errors.translate.invalidLanguage', 'errors.translate.emptyText',
  'errors.globalShortcut.registerFailed', 'errors.globalShortcut.unregisterFailed',
  'errors.globalShortcut.alreadyRegistered', 'errors.globalShortcut.invalidShortcut',
  // aiReply
  'aiReply.title', 'aiReply.usageInstructions', 'aiReply.selectedText',
  'aiReply.replyContent', 'aiReply.generating', 'aiReply.regenerate', 'aiReply.copy',
  'aiReply.send', 'aiReply.sending', 'aiReply.noTextSelected', 'aiReply.generateFailed',
  'aiReply.copiedToClipboard', 'aiReply.copyFailed', 'aiReply.sentSuccessfully',
  'aiReply.sendFailed', 'aiReply.loginRequired', 'aiReply.enabled', 'aiReply.disabled',
  'aiReply.error',
  // emojiGroups
  'emojiGroups.smileys_people', 'emojiGroups.animals_nature', 'emojiGroups.food_drink',
  'emojiGroups.activities', 'emojiGroups.travel_places', 'emojiGroups.objects',
  'emojiGroups.symbols', 'emojiGroups.flags', 'emojiGroups.recent',
]

// Counts: English gives the one and the many form, split by " | "; the other
// languages have one form.
const PLURAL = {
  'phrases.results': ['result', 'results'],
  'toast.creatingCategories': ['Creating 1 category...', 'Creating 2 categories...'],
  'toast.creatingGroups': ['Creating 1 group...', 'Creating 2 groups...'],
  'toast.importingPhrases': ['Importing 1 phrase...', 'Importing 2 phrases...'],
  'toast.importSkipped.noText': ['; 1 row skipped: no text', '; 2 rows skipped: no text'],
}

// Texts fixed in every language: product names and another product's name.
const FIXED = {
  'settings.description': {
    en: 'Configure application settings and preferences',
    'zh-CN': '配置应用程序设置和偏好',
    'zh-TW': '設定您的 Pellorin 偏好設定',
    ko: 'Pellorin 환경설정을 구성하세요',
    ja: 'Pellorin の設定を構成します',
  },
  'toast.parsingVondrelData': {
    en: 'Parsing vondrel data...',
    'zh-CN': '正在解析vondrel数据...',
    'zh-TW': '正在解析vondrel資料...',
    ko: 'vondrel 데이터 분석 중...',
    ja: 'vondrelデータを解析中...',
  },
}

// The table as a map from dotted key to text; anything that is neither a text
// nor a group is kept as it is, so that the checks below report it.
function flatten(table, prefix = '', out = {}) {
  for (const [name, value] of Object.entries(table)) {
    const key = prefix ? `${prefix}.${name}` : name
    if (value && typeof value === 'object' && !Array.isArray(value)) flatten(value, key, out)
    else out[key] = value
  }
  return out
}

const PLURAL_KEYS = [...Object.keys(PLURAL), 'toast.importComplete', 'toast.importInterruptedJson',
  'toast.importInterruptedSheet']

const PLACEHOLDER = /\{([A-Za-z]+)\}/g
const placeholdersOf = (text) => [...new Set([...text.matchAll(PLACEHOLDER)].map((m) => m[1]))].sort()

const flat = Object.fromEntries(LANGUAGES.map((code) => [code, flatten(messages[code])]))

describe('message tables', () => {
  it('holds exactly the five languages', () => {
    expect(Object.keys(messages).sort()).toEqual([...LANGUAGES].sort())
  })

  it('lists each key once, 475 in all', () => {
    expect(new Set(KEYS).size).toBe(KEYS.length)
    expect(KEYS.length).toBe(475)
  })

  it.each(LANGUAGES)('%s holds every key and only those of English, each a non-empty text', (code) => {
    const keys = Object.keys(flat[code])
    expect(keys.filter((key) => !KEYS.includes(key) && !(key in flat.en))).toEqual([])
    expect(KEYS.filter((key) => !(key in flat[code]))).toEqual([])
    expect(keys.sort()).toEqual(Object.keys(flat.en).sort())
    const bad = keys.filter((key) => typeof flat[code][key] !== 'string' || flat[code][key].trim() === '')
    expect(bad).toEqual([])
  })

  it('keeps the sections in table order', () => {
    const sections = [...new Set(KEYS.map((key) => key.split('.')[0]))]
    expect(sections).toHaveLength(19)
    for (const code of LANGUAGES) expect(Object.keys(messages[code])).toEqual(sections)
  })

  it.each(LANGUAGES)('%s uses the English placeholder names for each key', (code) => {
    const differing = Object.keys(flat.en).filter(
      (key) => placeholdersOf(flat[code][key]).join() !== placeholdersOf(flat.en[key]).join(),
    )
    expect(differing).toEqual([])
  })

  it.each(LANGUAGES)('%s has no at sign, vertical bar or brace outside a placeholder', (code) => {
    const offending = Object.entries(flat[code])
      .map(([key, text]) => [key, PLURAL_KEYS.includes(key) ? text.replaceAll(' | ', ' ') : text])
      .filter(([, text]) => /[@|{}]/.test(text.replace(PLACEHOLDER, '')))
      .map(([key]) => key)
    expect(offending).toEqual([])
  })

  it('keeps the fixed texts in every language', () => {
    for (const [key, texts] of Object.entries(FIXED)) {
      for (const code of LANGUAGES) expect(flat[code][key]).toBe(texts[code])
    }
    for (const code of LANGUAGES) expect(flat[code]['app.title']).toBe('Pellorin')
    expect(flat['zh-CN']['groups.reorderFailed']).toBe('分组排序失败')
  })

  it('names the Super key as the recorders write it, Meta, in every language', () => {
    const texts = LANGUAGES.flatMap((code) => Object.values(flat[code]))
    expect(texts.filter((text) => /\bSuper\b/.test(text))).toEqual([])
    for (const code of LANGUAGES) expect(flat[code]['phrases.hotkeyNeedsModifier']).toContain('Meta')
  })
})

describe('message tables through vue-i18n', () => {
  const translator = (locale) =>
    createI18n({ legacy: false, locale, fallbackLocale: 'en', messages, missingWarn: false, fallbackWarn: false }).global

  it('fills a placeholder', () => {
    const { t } = translator('en')
    expect(t('phrases.moveSuccess', { groupName: 'X' })).toBe('Phrase successfully moved to X group')
    expect(t('emailAuth.codeCountdown', { seconds: 42 })).toBe('(42s to resend)')
    expect(t('errors.api.requestFailed', { status: 503 })).toBe('Request failed (503)')
  })

  it('builds the import summary from two texts', () => {
    const { t } = translator('en')
    expect(t('toast.importComplete', { successCount: 5, failMessage: '' }, 5)).toBe(
      'Import completed! Successfully imported 5 phrases',
    )
    const failMessage = t('toast.importFailMessage', { failCount: 2 })
    expect(t('toast.importComplete', { successCount: 5, failMessage }, 5)).toBe(
      'Import completed! Successfully imported 5 phrases, failed 2',
    )
  })

  it.each(LANGUAGES)('formats every %s text as plain text with its placeholders filled', (code) => {
    const { t } = translator(code)
    const wrong = []
    for (const [key, text] of Object.entries(flat[code])) {
      const args = Object.fromEntries(placeholdersOf(text).map((name) => [name, `<${name}>`]))
      const forms = text.split(' | ')
      const expected = forms.at(-1).replace(PLACEHOLDER, (_, name) => `<${name}>`)
      if (forms.length > 1 && !PLURAL_KEYS.includes(key)) wrong.push(key)
      else if ((forms.length > 1 ? t(key, args, 2) : t(key, args)) !== expected) wrong.push(key)
    }
    expect(wrong).toEqual([])
  })

  it('counts take the one or the many form', () => {
    const { t } = translator('en')
    for (const [key, [one, many]] of Object.entries(PLURAL)) {
      expect(t(key, { count: 1 }, 1)).toBe(one)
      expect(t(key, { count: 2 }, 2)).toBe(many)
    }
    expect(t('toast.importComplete', { successCount: 1, failMessage: '' }, 1)).toBe(
      'Import completed! Successfully imported 1 phrase',
    )
    expect(translator('ja').t('phrases.results', 1)).toBe('件')
    expect(t('emailAuth.rememberEmail')).toBe('Remember email')
    expect(t('categories.saveSuccess')).toBe('Category saved')
  })

  it('falls back from a regional code to its language, and from a missing key to the key', () => {
    const { t } = translator('ko-KR')
    expect(t('common.save')).toBe(flat.ko['common.save'])
    expect(t('no.such.key')).toBe('no.such.key')
  })
})
