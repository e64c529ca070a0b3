import { afterEach, describe, expect, it, vi } from 'vitest'
import { fetch } from '../../../web/native/http.js'

function b64(text) {
  return btoa(text)
}

// A native side in two phases: the head and each body piece come when the test
// says so; every call is recorded.
function fakeNative({ status = 200, headers = [['Content-Type', 'text/plain']] } = {}) {
  const calls = []
  const waiting = { send: null, reads: [] }
  window.__PELLORIN__ = {
    channel: vi.fn(() => 1),
    invoke: vi.fn((cmd, args) => {
      calls.push([cmd, JSON.parse(JSON.stringify(args))])
      if (cmd === 'plugin:http|fetch') return Promise.resolve(7)
      if (cmd === 'plugin:http|fetch_cancel') return Promise.resolve(null)
      return new Promise((resolve, reject) => {
        if (cmd === 'plugin:http|fetch_send') waiting.send = { resolve, reject }
        else waiting.reads.push({ resolve, reject })
      })
    }),
  }
  const flush = () => new Promise((r) => setTimeout(r, 0))
  return {
    calls,
    commands: () => calls.map(([cmd]) => cmd.replace('plugin:http|', '')),
    async head() {
      await flush()
      waiting.send.resolve({ status, status_text: '', url: 'https://cloud.example/api/x', headers, rid: 7 })
    },
    async piece(text, done) {
      await flush()
      waiting.reads.shift().resolve({ data: b64(text), done })
    },
    flush,
  }
}

afterEach(() => {
  delete window.__PELLORIN__
})

describe('http fetch', () => {
  it('resolves at the head and reads the body afterwards', async () => {
    const native = fakeNative()
    const pending = fetch('https://cloud.example/api/x')
    await native.head()
    const response = await pending
    expect(native.commands()).toEqual(['fetch', 'fetch_send'])
    expect(response.status).toBe(200)
    expect(response.ok).toBe(true)
    expect(response.url).toBe('https://cloud.example/api/x')
    expect(response.headers.get('content-type')).toBe('text/plain')

    const text = response.text()
    await native.piece('{"success":', false)
    await native.piece('true}', true)
    expect(await text).toBe('{"success":true}')
    expect(native.commands()).toEqual(['fetch', 'fetch_send', 'fetch_read_body', 'fetch_read_body'])
  })

  it('sends method, headers and the body as base64', async () => {
    const native = fakeNative({ status: 201 })
    const pending = fetch('https://cloud.example/api/auth/login', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: 'Bearer t' },
      body: JSON.stringify({ email: 'a@b.c' }),
    })
    await native.head()
    expect((await pending).status).toBe(201)
    const [, args] = native.calls[0]
    expect(args.client_config.method).toBe('POST')
    expect(args.client_config.url).toBe('https://cloud.example/api/auth/login')
    expect(args.client_config.headers).toEqual([
      ['authorization', 'Bearer t'],
      ['content-type', 'application/json'],
    ])
    expect(atob(args.client_config.data)).toBe('{"email":"a@b.c"}')
  })

  it('an abort before the head rejects and cancels the native request', async () => {
    const native = fakeNative()
    const controller = new AbortController()
    const pending = fetch('https://cloud.example/api/x', { signal: controller.signal })
    await native.flush()
    controller.abort()
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' })
    expect(native.calls.at(-1)).toEqual(['plugin:http|fetch_cancel', { rid: 7 }])
  })

  it('an abort while the body is read fails the read and cancels', async () => {
    const native = fakeNative()
    const controller = new AbortController()
    const pending = fetch('https://cloud.example/api/x', { signal: controller.signal })
    await native.head()
    const text = (await pending).text()
    await native.flush()
    controller.abort()
    await expect(text).rejects.toMatchObject({ name: 'AbortError' })
    expect(native.commands().at(-1)).toBe('fetch_cancel')
  })

  it('an aborted signal sends nothing; a bodiless status lets the native request go', async () => {
    const native = fakeNative({ status: 204 })
    const controller = new AbortController()
    controller.abort()
    await expect(fetch('https://cloud.example/x', { signal: controller.signal })).rejects.toMatchObject({
      name: 'AbortError',
    })
    expect(native.calls).toEqual([])

    const pending = fetch('https://cloud.example/x')
    await native.head()
    const response = await pending
    expect(response.status).toBe(204)
    expect(response.body).toBeNull()
    expect(native.commands()).toEqual(['fetch', 'fetch_send', 'fetch_cancel'])
  })

  it('passes the plugin refusals on as they are', async () => {
    window.__PELLORIN__ = {
      invoke: () => Promise.reject('url not allowed on the configured scope: file:///etc/passwd'),
    }
    await expect(fetch('file:///etc/passwd')).rejects.toBe('url not allowed on the configured scope: file:///etc/passwd')
  })
})
