// One fake of the native side for every front-end test: it stands in for the
// bridge object that the program injects (window.__PELLORIN__), so the real
// web/native/ modules run on top of it. A test answers commands with `fake.on`,
// pushes events with `fake.emit` and channel messages with `fake.push`, and
// reads what was called from `fake.calls`.
import { vi } from 'vitest'

function clone(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value))
}

export const fake = {
  calls: [],
  handlers: new Map(),
  listeners: new Map(),
  channels: new Map(),
  nextId: 1,

  // Answers `cmd` with fn(args): its value resolves the call; a thrown value or
  // a rejected promise rejects it (the bridge rejects with plain texts).
  on(cmd, fn) {
    this.handlers.set(cmd, typeof fn === 'function' ? fn : () => clone(fn))
    return this
  },

  // Every call of `cmd`, as its arguments (channels as their id text).
  callsOf(cmd) {
    return this.calls.filter(([c]) => c === cmd).map(([, args]) => args)
  },

  // Sends an event to the page's listeners, like the native side does.
  emit(event, payload) {
    for (const { handler } of this.listeners.get(event) ?? []) {
      handler({ event, id: this.nextId++, payload: clone(payload) })
    }
  },

  listenerCount(event) {
    return (this.listeners.get(event) ?? []).length
  },

  // Pushes a message into a channel that the page passed to a command; `ref`
  // is the channel's id or its "__CHANNEL__:id" text.
  push(ref, message) {
    const id = typeof ref === 'string' ? Number(ref.replace('__CHANNEL__:', '')) : ref
    this.channels.get(id)?.(clone(message))
  },

  reset() {
    this.calls = []
    this.handlers = new Map()
    this.listeners = new Map()
    this.channels = new Map()
    this.nextId = 1
    this.secrets = new Map()
    this.answerSecrets()
    this.install()
  },

  // The global-shortcut plugin in memory: answers register, unregister and
  // is_registered, and gives the map from each registered text to its
  // handler channel (what `push` takes).
  answerShortcuts() {
    const held = new Map()
    this.on('plugin:global-shortcut|register', ({ shortcuts: [t], handler }) => { held.set(t, handler) })
    this.on('plugin:global-shortcut|unregister', ({ shortcuts: [t] }) => { held.delete(t) })
    this.on('plugin:global-shortcut|is_registered', ({ shortcut }) => held.has(shortcut))
    return held
  },

  // A Secret Service in memory (`fake.secrets`), answering the secrets plugin
  // as the desktop's does; a test may replace these answers with `fake.on`.
  answerSecrets() {
    this.on('plugin:secrets|get', ({ name }) => this.secrets.get(name) ?? null)
    this.on('plugin:secrets|set', ({ name, value }) => { this.secrets.set(name, value) })
    this.on('plugin:secrets|delete', ({ name }) => { this.secrets.delete(name) })
    this.on('plugin:secrets|scrub_web_storage', () => null)
  },

  install() {
    const channels = this.channels
    window.__PELLORIN__ = {
      invoke: vi.fn(async (cmd, args) => {
        const copy = clone(args ?? {})
        this.calls.push([cmd, copy])
        const handler = this.handlers.get(cmd)
        return handler ? handler(copy) : null
      }),
      channel: vi.fn((fn) => {
        const id = this.nextId++
        this.channels.set(id, fn)
        return id
      }),
      // A channel made before a reset belongs to the bridge of then.
      release: vi.fn((id) => {
        channels.delete(id)
      }),
      listen: vi.fn(async (event, handler) => {
        const entry = { handler }
        const list = this.listeners.get(event) ?? []
        list.push(entry)
        this.listeners.set(event, list)
        return () => {
          const current = this.listeners.get(event) ?? []
          this.listeners.set(event, current.filter((e) => e !== entry))
        }
      }),
    }
  },
}
