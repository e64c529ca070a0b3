// The HTTP plugin's fetch: the web's fetch signature, carried out by the
// program's own HTTP client, so that cross-origin requests need no CORS. The
// promise resolves as soon as the reply's status and headers are in; the body
// is read from the native side afterwards, as the Response is consumed. An
// abort signal cancels the native transfer too, before or after the head.
import { base64ToBytes, bytesToBase64, invoke } from './core.js'

// Statuses whose responses carry no body.
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304])

function abortReason(signal) {
  return signal.reason ?? new DOMException('The operation was aborted.', 'AbortError')
}

export async function fetch(input, init = {}) {
  const signal = init.signal ?? (input instanceof Request ? input.signal : undefined)
  signal?.throwIfAborted()

  // The signal is handled here, not by the Request.
  const { signal: _signal, ...options } = init
  const request = new Request(input, options)
  // The headers as given: a Request would drop the ones that browsers reserve.
  const headers = [...new Headers(init.headers ?? (input instanceof Request ? input.headers : undefined))]
  const buffer = await request.arrayBuffer()
  const data = buffer.byteLength > 0 ? bytesToBase64(new Uint8Array(buffer)) : null
  signal?.throwIfAborted()

  const rid = await invoke('plugin:http|fetch', {
    client_config: { method: request.method, url: request.url, headers, data },
  })
  const cancel = () => invoke('plugin:http|fetch_cancel', { rid }).catch(() => {})

  let onAbort = null
  const aborted = new Promise((_, reject) => {
    onAbort = () => {
      cancel()
      reject(abortReason(signal))
    }
  })
  aborted.catch(() => {})
  const settle = () => signal?.removeEventListener('abort', onAbort)
  if (signal?.aborted) onAbort()
  else signal?.addEventListener('abort', onAbort, { once: true })

  let head
  try {
    head = await Promise.race([invoke('plugin:http|fetch_send', { rid }), aborted])
  } catch (e) {
    settle()
    throw e
  }

  let body = null
  if (NULL_BODY_STATUSES.has(head.status)) {
    settle()
    cancel()
  } else {
    body = new ReadableStream({
      async pull(controller) {
        try {
          // Until something can be handed on: a pull that enqueues nothing is not repeated.
          for (;;) {
            const chunk = await Promise.race([invoke('plugin:http|fetch_read_body', { rid }), aborted])
            const bytes = base64ToBytes(chunk.data)
            if (bytes.length > 0) controller.enqueue(bytes)
            if (chunk.done) {
              settle()
              controller.close()
              return
            }
            if (bytes.length > 0) return
          }
        } catch (e) {
          settle()
          controller.error(e)
        }
      },
      cancel() {
        settle()
        cancel()
      },
    }, { highWaterMark: 0 }) // read only as the Response is consumed
  }

  const response = new Response(body, { status: head.status, statusText: head.status_text, headers: head.headers })
  Object.defineProperty(response, 'url', { value: head.url })
  return response
}
