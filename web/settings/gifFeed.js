// The GIF picker's paging over the GIF service: trending or a search, pages of
// 20, never two page requests outstanding, and never the answer to an older
// text shown under a newer one. The service's client is handed in, so tests
// can put a fake in its place.
import { reactive } from 'vue'

export const PAGE_SIZE = 20
// The service refuses offsets past this one, whatever its total count says.
export const MAX_OFFSET = 4999
// A page that has not come by then is taken as failed: the picker shows its
// failure and Retry instead of loading for ever (the service's client sets no
// limit of its own on its requests).
export const REQUEST_LIMIT_MS = 30_000

export function createGifFeed(getClient) {
  const state = reactive({
    results: [],
    loading: false,
    failed: false,
    nextOffset: 0,
    hasMore: true,
  })
  // Each first-page load starts a new generation; answers of an older one are
  // dropped.
  let generation = 0
  let outstanding = null
  let queuedFirstPage = null
  // The service's client keeps a failed answer for a few seconds and hands it
  // out again for the same address. After a failure every request carries the
  // count of failures so far, so a retry is a new address and reaches the
  // service at once.
  let failures = 0

  async function ask(query, offset) {
    const client = await getClient()
    const options = { offset, limit: PAGE_SIZE }
    if (failures > 0) options.retry = failures
    return query ? client.search(query, options) : client.trending(options)
  }

  function request(query, offset) {
    let timer = null
    const late = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error('The GIF service did not answer in time')), REQUEST_LIMIT_MS)
    })
    return Promise.race([ask(query, offset), late]).finally(() => clearTimeout(timer))
  }

  async function run(query, firstPage) {
    const mine = firstPage ? ++generation : generation
    const offset = firstPage ? 0 : state.nextOffset
    state.loading = true
    state.failed = false
    try {
      const answer = await request(query, offset)
      if (mine !== generation) return
      const data = Array.isArray(answer?.data) ? answer.data : null
      if (!data) throw new Error('The GIF service sent no list')
      state.results = firstPage ? data : [...state.results, ...data]
      state.nextOffset = offset + PAGE_SIZE
      const total = Number(answer?.pagination?.total_count ?? 0)
      state.hasMore = state.nextOffset < total && state.nextOffset <= MAX_OFFSET
    } catch (error) {
      if (mine !== generation) return
      console.error(query ? 'Error searching GIFs:' : 'Error loading trending GIFs:', error)
      failures++
      state.failed = true
    }
  }

  async function drain(query, firstPage) {
    outstanding = run(query, firstPage)
    await outstanding
    // A first page asked for meanwhile runs now, for the newest text only.
    while (queuedFirstPage !== null) {
      const next = queuedFirstPage
      queuedFirstPage = null
      outstanding = run(next, true)
      await outstanding
    }
    outstanding = null
    state.loading = false
  }

  // A first page for `query` (trimmed; empty means trending).
  function loadFirstPage(query) {
    state.nextOffset = 0
    state.hasMore = true
    if (outstanding) {
      // The running request's answer belongs to an older text now.
      generation++
      queuedFirstPage = query
      return outstanding
    }
    return drain(query, true)
  }

  function loadNextPage(query) {
    if (outstanding || !state.hasMore) return null
    return drain(query, false)
  }

  function reset() {
    state.results = []
    state.nextOffset = 0
    state.hasMore = true
    state.failed = false
  }

  return { state, loadFirstPage, loadNextPage, reset }
}
