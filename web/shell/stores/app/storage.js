// The store's own keys in the web view's local storage. Switches are kept as
// the texts "true" and "false"; a stored switch reads as true only when its text
// is exactly "true".

export function readKey(key) {
  return localStorage.getItem(key)
}

export function writeKey(key, value) {
  localStorage.setItem(key, value)
}

export function removeKey(key) {
  localStorage.removeItem(key)
}

// null when the key is absent, else whether it holds exactly "true".
export function readSwitch(key) {
  const value = localStorage.getItem(key)
  return value === null ? null : value === 'true'
}

export function writeSwitch(key, on) {
  localStorage.setItem(key, on ? 'true' : 'false')
}
