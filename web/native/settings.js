// The named settings of the native side (cloud origin, update endpoint and key,
// OAuth client id, GIF service key), read once from the program's own origin.
let pending = null

export function loadSettings() {
  pending ??= fetch('/__pellorin/settings.json').then((r) => {
    if (!r.ok) throw new Error(`settings: ${r.status}`)
    return r.json()
  })
  return pending
}
