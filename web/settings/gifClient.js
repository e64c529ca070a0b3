// The one GIF service client of the picker, made with the service's address
// and API key from the program's settings the first time it is needed.
import { GiphyFetch, setServerUrl } from '@giphy/js-fetch-api'
import { loadSettings } from '../native/settings.js'

let client = null

export async function gifClient() {
  if (client) return client
  const settings = await loadSettings()
  const origin = String(settings.gif_service_url ?? '').replace(/\/+$/, '')
  if (origin) setServerUrl(`${origin}/v1/`)
  client = new GiphyFetch(settings.gif_service_key ?? '')
  return client
}
