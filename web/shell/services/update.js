// The update check: asks the updater whether the manifest offers a newer
// version and, when it does, downloads and installs it at once while the
// update dialog shows its progress through the root window's bridges
// (showUpdateProgress, updateDownloadProgress, setUpdateStatus,
// hideUpdateProgress). Installing ends this program and starts the new version.
import { check } from '../../native/updater.js'

function bridge(name, ...args) {
  const fn = window[name]
  if (typeof fn === 'function') fn(...args)
}

// One update run. Resolves with 'none' when no newer version is offered,
// 'installed' when the install returned (it normally ends the program first),
// or 'failed'; never rejects. The dialog is hidden again after a failure.
export async function runUpdate() {
  try {
    const update = await check()
    if (!update) {
      console.log('no update available')
      return 'none'
    }
    console.log(`found update ${update.version} from ${update.date} with notes ${update.body}`)
    bridge('showUpdateProgress', update.version, update.body ?? '')
    let downloaded = 0
    let total = 0
    await update.downloadAndInstall((event) => {
      switch (event?.event) {
        case 'Started':
          // An unannounced size stays null: the dialog shows an indeterminate bar.
          total = event.data?.contentLength ?? null
          console.log(`started downloading ${event.data?.contentLength} bytes`)
          bridge('updateDownloadProgress', 0, total)
          break
        case 'Progress':
          downloaded += event.data?.chunkLength ?? 0
          console.log(`downloaded ${downloaded} from ${total}`)
          bridge('updateDownloadProgress', downloaded, total)
          break
        case 'Finished':
          console.log('download finished')
          bridge('setUpdateStatus', 'installing')
          break
        default:
          break
      }
    })
    return 'installed'
  } catch (e) {
    console.error('检测更新失败:', e)
    bridge('hideUpdateProgress')
    return 'failed'
  }
}

// The store's checkForUpdates: one run at a time, kept apart by `busy` (a ref,
// the store's isCheckingUpdate). A call while a run is under way returns at once.
export async function checkForUpdates(busy) {
  if (busy.value) return
  busy.value = true
  try {
    await runUpdate()
  } finally {
    busy.value = false
  }
}

const UNITS = ['B', 'KB', 'MB', 'GB']

// A byte count as the update dialog writes it: "0 B", "1.5 KB", "117.74 MB".
export function formatSize(bytes) {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 B'
  const index = Math.min(UNITS.length - 1, Math.max(0, Math.floor(Math.log(bytes) / Math.log(1024))))
  const value = Math.round((bytes / 1024 ** index) * 100) / 100
  return `${value} ${UNITS[index]}`
}

// Whether the download's size is known: a positive, finite total.
export function isKnownTotal(total) {
  return Number.isFinite(total) && total > 0
}

// The percentage shown for a known total, rounded halves upward, at most 100;
// 0 while the total is 0 or unknown.
export function percentOf(downloaded, total) {
  if (!isKnownTotal(total)) return 0
  return Math.min(100, Math.round((downloaded / total) * 100))
}
