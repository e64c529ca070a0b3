// The store's start-up and the update check it schedules. `init` runs each
// step in order, every one awaited; a step's failure is logged and the next
// one runs regardless, so `init` never rejects.
import { ref } from 'vue'
import { AuthService } from '../../services/api.js'
import { getRefreshToken } from '../../services/tokens.js'
import { checkForUpdates as runUpdateCheck } from '../../services/update.js'

export const UPDATE_CHECK_DELAY = 3000

export function createStartup(store) {
  const isCheckingUpdate = ref(false)

  // One update run at a time, kept apart by `isCheckingUpdate`; a call while
  // one runs returns at once. Never rejects.
  async function checkForUpdates() {
    try {
      await runUpdateCheck(isCheckingUpdate)
    } catch (error) {
      console.error('检测更新失败:', error)
    }
  }

  // A refresh that fails keeps the account signed in; whether the tokens go is
  // the refresh's own decision (only a refusal of the refresh token drops them).
  async function refreshTokens() {
    if (!store.isLoggedIn.value) return
    try {
      if (!(await getRefreshToken())) return
      console.log('初始化时刷新访问令牌...')
      await AuthService.refresh_token()
      console.log('访问令牌刷新成功')
    } catch (error) {
      console.warn('初始化时刷新访问令牌失败:', error)
    }
  }

  async function step(name, run) {
    try {
      await run()
    } catch (error) {
      console.error(`Start-up step "${name}" failed:`, error)
    }
  }

  async function init() {
    await step('locale', () => store.restoreLocale())
    await step('user', () => store.loadUser())
    await step('tokens', refreshTokens)
    await step('translate settings', () => store.loadTranslateSettings())
    await step('auto attach', () => store.restoreAutoAttach())
    await step('attach to browser', () => store.restoreAttachToBrowser())
    await step('AI reply', () => store.restoreAIReply())
    await step('library', () => store.reloadLibrary())
    await step('phrase shortcuts', () => store.registerAllPhraseShortcuts())
    await step('docking', () => store.startAutoAttach())
    setTimeout(() => { checkForUpdates() }, UPDATE_CHECK_DELAY)
  }

  return {
    state: { isCheckingUpdate },
    actions: { init, checkForUpdates },
    internal: {},
  }
}
