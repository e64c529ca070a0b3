// Update check, download and install through the updater plugin, with the
// endpoint and public key that the program is configured with.
import { Channel, invoke } from './core.js'

// The update that the manifest offers: version, date and body (the release
// notes) as the manifest gives them, and the running version.
export class Update {
  constructor(meta) {
    this.rid = meta.rid
    this.currentVersion = meta.currentVersion
    this.version = meta.version
    this.date = meta.date ?? undefined
    this.body = meta.body ?? undefined
  }

  // onEvent receives { event: 'Started', data: { contentLength } }, then
  // { event: 'Progress', data: { chunkLength } } per chunk, then { event: 'Finished' }.
  download(onEvent) {
    return withProgress('plugin:updater|download', this.rid, onEvent)
  }

  // Replaces the program by the downloaded version and starts it in this
  // process: after a successful install nothing here runs any more.
  install() {
    return invoke('plugin:updater|install', { rid: this.rid })
  }

  downloadAndInstall(onEvent) {
    return withProgress('plugin:updater|download_and_install', this.rid, onEvent)
  }
}

// The progress comes before the answer, so the channel goes with the answer.
async function withProgress(cmd, rid, onEvent) {
  const channel = new Channel((event) => onEvent?.(event))
  try {
    return await invoke(cmd, { rid, on_event: channel })
  } finally {
    channel.close()
  }
}

// The newer version's Update, or null when the manifest offers none.
export async function check() {
  const meta = await invoke('plugin:updater|check', {})
  return meta ? new Update(meta) : null
}
