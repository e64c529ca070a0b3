// The one place in the front end that knows how the bridge works. The native
// side injects window.__PELLORIN__ into the top frame at document start; views
// and stores import these functions and never touch the global themselves.

function bridge() {
  const b = window.__PELLORIN__
  if (!b) throw new Error('The native bridge is not available')
  return b
}

// Calls a command with one arguments object (snake_case keys). Resolves with the
// JSON answer; rejects with the plain error text (a string).
export function invoke(cmd, args = {}) {
  return bridge().invoke(cmd, args)
}

// A callback channel: pass it inside a command's arguments and the native side
// pushes each message to `onmessage`, until close() (call it once nothing can
// send to it any more: its registration gone, its command answered).
export class Channel {
  constructor(onmessage) {
    this.onmessage = onmessage ?? (() => {})
    // Its id means something only to the bridge that made it.
    this.bridge = bridge()
    this.id = this.bridge.channel((message) => this.onmessage(message))
  }

  close() {
    this.bridge.release(this.id)
  }

  toJSON() {
    return `__CHANNEL__:${this.id}`
  }
}

// Bytes travel as base64 text.
export function bytesToBase64(bytes) {
  let text = ''
  const chunk = 0x8000
  for (let i = 0; i < bytes.length; i += chunk) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + chunk))
  }
  return btoa(text)
}

export function base64ToBytes(text) {
  const raw = atob(text ?? '')
  const bytes = new Uint8Array(raw.length)
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i)
  return bytes
}
