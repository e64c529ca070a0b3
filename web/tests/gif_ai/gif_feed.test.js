import { describe, expect, it, vi } from 'vitest'
import { createGifFeed, MAX_OFFSET, REQUEST_LIMIT_MS } from '../../settings/gifFeed.js'

// A client whose answers the test releases one by one.
function slowClient() {
  const pending = []
  const ask = (kind) => (...args) =>
    new Promise((resolve, reject) => pending.push({ kind, args, resolve, reject }))
  return { pending, client: { trending: vi.fn(ask('trending')), search: vi.fn(ask('search')) } }
}

const page = (ids, total) => ({ data: ids.map((id) => ({ id })), pagination: { total_count: total } })
const flush = () => new Promise((r) => setTimeout(r, 0))

describe('GIF paging', () => {
  it('pages by 20 until the total count, then asks nothing more', async () => {
    const { pending, client } = slowClient()
    const feed = createGifFeed(async () => client)
    feed.loadFirstPage('')
    await flush()
    pending.shift().resolve(page(['a', 'b'], 41))
    await flush()
    expect(feed.state.results.map((g) => g.id)).toEqual(['a', 'b'])
    for (const offset of [20, 40]) {
      feed.loadNextPage('')
      await flush()
      expect(pending[0].args[0]).toEqual({ offset, limit: 20 })
      pending.shift().resolve(page([`p${offset}`], 41))
      await flush()
    }
    expect(feed.state.results).toHaveLength(4)
    expect(feed.state.hasMore).toBe(false)
    expect(feed.loadNextPage('')).toBeNull()
  })

  it('stops at the offset the service accepts, whatever the total', async () => {
    const { pending, client } = slowClient()
    const feed = createGifFeed(async () => client)
    feed.state.nextOffset = MAX_OFFSET - 19
    feed.loadNextPage('cats')
    await flush()
    pending.shift().resolve(page(['x'], 100000))
    await flush()
    expect(feed.state.nextOffset).toBe(MAX_OFFSET + 1)
    expect(feed.state.hasMore).toBe(false)
  })

  it('never has two requests out and never shows an older text under a newer one', async () => {
    const { pending, client } = slowClient()
    const feed = createGifFeed(async () => client)
    const done = feed.loadFirstPage('')
    await flush()
    feed.loadFirstPage('dog')
    feed.loadFirstPage('cat')
    expect(feed.loadNextPage('cat')).toBeNull()
    expect(pending).toHaveLength(1)
    pending.shift().resolve(page(['trend'], 100))
    await flush()
    expect(feed.state.results).toEqual([])
    expect(pending.map((p) => [p.kind, p.args[0]])).toEqual([['search', 'cat']])
    pending.shift().resolve(page(['cat1'], 100))
    await done
    expect(feed.state.results.map((g) => g.id)).toEqual(['cat1'])
    expect(feed.state.loading).toBe(false)
  })

  it('keeps the loaded GIFs but marks the failure; an answer without a list fails too', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { pending, client } = slowClient()
    const feed = createGifFeed(async () => client)
    feed.loadFirstPage('')
    await flush()
    pending.shift().resolve(page(['a'], 100))
    await flush()
    feed.loadNextPage('')
    await flush()
    pending.shift().reject(new Error('offline'))
    await flush()
    expect(feed.state.failed).toBe(true)
    expect(feed.state.results).toHaveLength(1)
    feed.loadFirstPage('x')
    await flush()
    pending.shift().resolve({ meta: {} })
    await flush()
    expect(feed.state.failed).toBe(true)
    expect(errors.mock.calls.map((c) => c[0])).toEqual(['Error loading trending GIFs:', 'Error searching GIFs:'])
  })
})

describe('GIF paging within a time limit', () => {
  it('a page that never comes ends as a failure at the limit, and Retry asks again', async () => {
    vi.useFakeTimers()
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    errors.mockClear()
    try {
      const { pending, client } = slowClient()
      const feed = createGifFeed(async () => client)
      const first = feed.loadFirstPage('')
      await vi.advanceTimersByTimeAsync(REQUEST_LIMIT_MS - 1)
      expect(feed.state.loading).toBe(true)
      expect(feed.state.failed).toBe(false)
      await vi.advanceTimersByTimeAsync(1)
      await first
      expect(feed.state).toMatchObject({ loading: false, failed: true, results: [] })
      // The late answer changes nothing; the retry's answer is shown.
      pending.shift().resolve(page(['late'], 100))
      const retry = feed.loadFirstPage('')
      await vi.advanceTimersByTimeAsync(0)
      expect(pending[0].args[0]).toMatchObject({ offset: 0, retry: 1 })
      pending.shift().resolve(page(['fresh'], 100))
      await retry
      expect(feed.state.results.map((g) => g.id)).toEqual(['fresh'])
      expect(feed.state.failed).toBe(false)
      expect(errors.mock.calls.map(([what, error]) => [what, error.message])).toEqual([
        ['Error loading trending GIFs:', 'The GIF service did not answer in time'],
      ])
    } finally {
      vi.useRealTimers()
      errors.mockRestore()
    }
  })
})

describe('GIF paging with the service client', () => {
  it('a Retry right after a failure asks the service again, not the failure the client keeps', async () => {
    const { GiphyFetch } = await import('@giphy/js-fetch-api')
    const client = new GiphyFetch('test-key')
    const asked = []
    const answers = [
      () => new Response('{"message":"down"}', { status: 503 }),
      () => new Response(JSON.stringify({ ...page(['a'], 1), meta: { response_id: 'r1' } }), { status: 200 }),
    ]
    vi.stubGlobal('fetch', vi.fn(async (url) => {
      asked.push(String(url))
      return answers[asked.length - 1]()
    }))
    vi.spyOn(console, 'error').mockImplementation(() => {})
    try {
      const feed = createGifFeed(async () => client)
      await feed.loadFirstPage('retry-me')
      expect(feed.state.failed).toBe(true)
      await feed.loadFirstPage('retry-me')
      expect(asked).toHaveLength(2)
      expect(feed.state.failed).toBe(false)
      expect(feed.state.results.map((g) => g.id)).toEqual(['a'])
    } finally {
      vi.unstubAllGlobals()
    }
  })
})
