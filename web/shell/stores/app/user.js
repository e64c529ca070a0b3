// The signed-in account: `user` and `isLoggedIn` always change together, and
// "user" in local storage holds the account exactly while it is signed in.
import { ref } from 'vue'
import { invoke } from '../../../native/core.js'
import { AuthService, loadAppConfig } from '../../services/api.js'
import { isCompleteUser } from '../../services/account.js'
import { clearTokens, getAccessToken } from '../../services/tokens.js'
import { readKey, removeKey, writeKey } from './storage.js'

export function createUser(store) {
  const user = ref(null)
  const isLoggedIn = ref(false)

  function signIn(account) {
    user.value = account
    isLoggedIn.value = true
    writeKey('user', JSON.stringify(account))
  }

  // Ends every sign-in. It goes ahead only with an account that has an id, an
  // e-mail and a provider and whose native user record was stored; otherwise
  // the tokens just stored are removed, the library on screen stays as it is,
  // and the call rejects so that the sign-in dialog shows its error.
  async function setUser(account) {
    try {
      if (!isCompleteUser(account)) {
        throw new Error('The account lacks its id, e-mail or provider')
      }
      await invoke('create_or_update_user', account)
    } catch (error) {
      console.error('Failed to create/update user in database:', error)
      try {
        await clearTokens()
      } catch (clearError) {
        console.error('Failed to remove tokens:', clearError)
      }
      throw error
    }

    signIn(account)
    await store.reloadLibrary()
    await store.registerAllPhraseShortcuts()

    console.log('用户登录成功，开始自动同步...')
    try {
      const token = await getAccessToken()
      const { API_BASE_URL } = await loadAppConfig()
      await store.syncData(API_BASE_URL, token ?? null)
      console.log('登录后自动同步完成')
    } catch (error) {
      console.warn('登录后自动同步失败，但不影响登录流程:', error)
    }
    store.startAutoSync()
  }

  async function logout() {
    store.stopAutoSync()
    try {
      await AuthService.logout()
    } catch (error) {
      console.error('Failed to remove tokens:', error)
    }
    user.value = null
    isLoggedIn.value = false
    removeKey('user')
    await store.reloadLibrary()
    await store.registerAllPhraseShortcuts()
  }

  // Restores the account at start; a record that does not parse, or that does
  // not name an account (`[]`, `{}`, a record without its id), is dropped: the
  // timed sync would otherwise run for nobody.
  function loadUser() {
    const stored = readKey('user')
    if (stored === null) return
    let account
    try {
      account = JSON.parse(stored)
      if (!isCompleteUser(account)) throw new Error('The stored user is not an account record')
    } catch (error) {
      console.error('Failed to load user data:', error)
      removeKey('user')
      return
    }
    user.value = account
    isLoggedIn.value = true
    store.startAutoSync()
  }

  return {
    state: { user, isLoggedIn },
    actions: { setUser, logout, loadUser },
    internal: {},
  }
}
