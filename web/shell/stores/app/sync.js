// When the library is synchronised with the cloud service, and for whom: once
// right after a sign-in (see user.js) and then every `autoSyncInterval` for as
// long as an account is signed in; never for the built-in user.
import { ref } from 'vue'
import { invoke } from '../../../native/core.js'
import { loadAppConfig } from '../../services/api.js'
import { getAccessToken } from '../../services/tokens.js'
import { signedInId } from './userArgs.js'

export function createSync(store) {
  const autoSyncInterval = ref(5 * 60 * 1000)
  const isSyncing = ref(false)
  let autoSyncTimer = null

  function userArg() {
    return { user_id: signedInId(store) }
  }

  // Rejects with the command's error; after a success the lists are reloaded
  // and the phrase hotkeys registered anew, so pulled phrases take effect.
  async function syncData(serverUrl, authToken = null) {
    let answer
    try {
      answer = await invoke('sync_data', { ...userArg(), server_url: serverUrl, auth_token: authToken })
    } catch (error) {
      console.error('同步失败:', error)
      throw error
    }
    console.log('同步成功:', answer)
    await store.reloadLibrary()
    await store.registerAllPhraseShortcuts()
    return answer
  }

  // A tick that comes while a timed synchronisation runs is dropped.
  async function performAutoSync() {
    if (isSyncing.value || !store.isLoggedIn.value) return
    isSyncing.value = true
    console.log('开始自动同步...')
    try {
      const token = await getAccessToken()
      const { API_BASE_URL } = await loadAppConfig()
      await syncData(API_BASE_URL, token ?? null)
      console.log('自动同步成功')
    } catch (error) {
      console.error('自动同步失败:', error)
    } finally {
      isSyncing.value = false
    }
  }

  function stopAutoSync() {
    if (autoSyncTimer === null) return
    clearInterval(autoSyncTimer)
    autoSyncTimer = null
    console.log('自动同步已停止')
  }

  // Every start begins a full period; nothing runs at once.
  function startAutoSync() {
    if (!store.isLoggedIn.value) return
    stopAutoSync()
    autoSyncTimer = setInterval(performAutoSync, autoSyncInterval.value)
    console.log('自动同步已启动，间隔: ' + autoSyncInterval.value / 1000 / 60 + ' 分钟')
  }

  // Read-outs for the settings view; they never reject.
  async function getLastSyncTime() {
    try {
      return (await invoke('get_last_sync_time', userArg())) ?? null
    } catch (error) {
      console.error('获取最后同步时间失败:', error)
      return null
    }
  }

  // null when the check failed: the view then shows the state as unknown
  // rather than as synchronised.
  async function checkDirtyData() {
    const args = userArg()
    console.log('checkDirtyData', args)
    try {
      return (await invoke('check_dirty_data', args)) === true
    } catch (error) {
      console.error('检查脏数据失败:', error)
      return null
    }
  }

  return {
    state: { autoSyncInterval, isSyncing },
    actions: { syncData, getLastSyncTime, checkDirtyData, performAutoSync, startAutoSync, stopAutoSync },
    internal: {},
  }
}
