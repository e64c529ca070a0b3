import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createI18n } from 'vue-i18n'
import { fake } from '../support/fake_native.js'

const store = { user: null }
const client = { trending: vi.fn(), search: vi.fn() }
vi.mock('../../shell/stores/app.js', () => ({ useAppStore: () => store }))
vi.mock('../../settings/gifClient.js', () => ({ gifClient: async () => client }))

const { default: GiphyModal } = await import('../../settings/GiphyModal.vue')

const i18n = () => createI18n({ legacy: false, locale: 'en', missingWarn: false, fallbackWarn: false, messages: { en: {} } })
const gif = (id, title = `GIF ${id}`) => ({
  id,
  title,
  images: { original: { url: `https://g/${id}.gif` }, fixed_width_small: { url: `https://g/${id}-s.gif` } },
})
const page = (ids, total = 100) => ({ data: ids.map((id) => gif(id)), pagination: { total_count: total } })
const RECENT = { id: 'r', user_id: 'guest', gif_id: 'old', gif_url: 'https://g/old.gif', gif_title: 'Old', gif_preview_url: 'https://g/old-s.gif' }

async function opened() {
  const w = mount(GiphyModal, { props: { isVisible: false }, global: { plugins: [i18n()] } })
  await w.setProps({ isVisible: true })
  await flushPromises()
  return w
}

beforeEach(() => {
  vi.useRealTimers()
  store.user = null
  client.trending.mockReset().mockResolvedValue(page(['t1', 't2']))
  client.search.mockReset().mockResolvedValue(page(['s1']))
  fake.on('get_recent_gifs', () => [RECENT])
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

describe('GIF picker', () => {
  it('opens on the first trending page and the recent list', async () => {
    store.user = { id: 'u7' }
    const w = await opened()
    expect(client.trending.mock.calls).toEqual([[{ offset: 0, limit: 20 }]])
    expect(fake.callsOf('get_recent_gifs')).toEqual([{ user_id: 'u7' }])
    expect(w.findAll('.giphy-tile').map((t) => t.attributes('data-gif-id'))).toEqual(['t1', 't2'])
  })

  it('searches 500 ms after the last keystroke; spaces only mean trending; clear is at once', async () => {
    const w = await opened()
    vi.useFakeTimers()
    const input = w.find('.giphy-search')
    await input.setValue('ca')
    await vi.advanceTimersByTimeAsync(300)
    await input.setValue('cat ')
    await vi.advanceTimersByTimeAsync(499)
    expect(client.search).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(client.search.mock.calls).toEqual([['cat', { offset: 0, limit: 20 }]])
    client.search.mockResolvedValue(page([], 0))
    await input.setValue('zzz')
    await vi.advanceTimersByTimeAsync(500)
    await flushPromises()
    expect(w.find('.giphy-empty').exists()).toBe(true)
    await w.find('.giphy-clear').trigger('click')
    await flushPromises()
    expect(client.trending).toHaveBeenCalledTimes(2)
    await input.setValue('   ')
    await vi.advanceTimersByTimeAsync(500)
    expect(client.trending).toHaveBeenCalledTimes(3)
  })

  it('loads the next page near the bottom of the list, on the trending tab only', async () => {
    const w = await opened()
    const list = w.find('.giphy-list').element
    Object.defineProperties(list, { scrollHeight: { value: 1000 }, clientHeight: { value: 400 }, scrollTop: { value: 500, writable: true } })
    await w.find('.giphy-list').trigger('scroll')
    await flushPromises()
    expect(client.trending.mock.calls[1]).toEqual([{ offset: 20, limit: 20 }])
    await w.find('[data-tab="recent"]').trigger('click')
    await w.find('.giphy-list').trigger('scroll')
    await flushPromises()
    expect(client.trending).toHaveBeenCalledTimes(2)
  })

  it('a new search, a cleared search and a Retry start at the top of the list, without a second page', async () => {
    const w = await opened()
    vi.useFakeTimers()
    const list = w.find('.giphy-list').element
    Object.defineProperties(list, { scrollHeight: { value: 1000 }, clientHeight: { value: 400 }, scrollTop: { value: 0, writable: true } })
    const scrolledDown = async () => {
      list.scrollTop = 700
      await w.find('.giphy-list').trigger('scroll')
      await flushPromises()
    }

    await scrolledDown()
    await w.find('.giphy-search').setValue('cat')
    await vi.advanceTimersByTimeAsync(500)
    expect(list.scrollTop).toBe(0)
    await w.find('.giphy-list').trigger('scroll')
    await flushPromises()
    expect(client.search.mock.calls.map((c) => c[1].offset)).toEqual([0])

    await scrolledDown()
    client.search.mockRejectedValueOnce(new Error('down'))
    await w.find('.giphy-search').setValue('dog')
    await vi.advanceTimersByTimeAsync(500)
    await flushPromises()
    list.scrollTop = 300
    await w.find('.giphy-retry').trigger('click')
    expect(list.scrollTop).toBe(0)
    await flushPromises()

    await scrolledDown()
    await w.find('.giphy-clear').trigger('click')
    expect(list.scrollTop).toBe(0)
    await flushPromises()
  })

  it('records a trending choice before passing it on', async () => {
    const w = await opened()
    await w.findAll('.giphy-tile')[1].trigger('click')
    await flushPromises()
    expect(fake.callsOf('add_recent_gif')).toEqual([
      { user_id: null, gif_id: 't2', gif_url: 'https://g/t2.gif', gif_title: 'GIF t2', gif_preview_url: 'https://g/t2-s.gif' },
    ])
    expect(w.emitted('select')[0][0].id).toBe('t2')
    expect(w.emitted('close')).toHaveLength(1)
  })

  it("passes a recent GIF on with the record's own address, title and preview", async () => {
    const w = await opened()
    await w.find('[data-tab="recent"]').trigger('click')
    await w.find('.giphy-tile').trigger('click')
    expect(w.emitted('select')[0][0]).toEqual({
      id: 'old',
      title: 'Old',
      images: { original: { url: 'https://g/old.gif' }, fixed_width_small: { url: 'https://g/old-s.gif' } },
    })
    expect(fake.callsOf('add_recent_gif')).toEqual([
      { user_id: null, gif_id: 'old', gif_url: 'https://g/old.gif', gif_title: 'Old', gif_preview_url: 'https://g/old-s.gif' },
    ])
  })

  it('shows the failure with Retry, which starts from the first page', async () => {
    client.trending.mockRejectedValueOnce(new Error('401'))
    const w = await opened()
    expect(w.find('.giphy-failed').exists()).toBe(true)
    await w.find('.giphy-retry').trigger('click')
    await flushPromises()
    expect(client.trending.mock.calls.map((c) => c[0].offset)).toEqual([0, 0])
    expect(w.findAll('.giphy-tile')).toHaveLength(2)
  })

  it('asks the database again for an empty recent list only', async () => {
    fake.on('get_recent_gifs', () => [])
    const w = await opened()
    await w.find('[data-tab="recent"]').trigger('click')
    await flushPromises()
    expect(w.find('.giphy-recent-empty').exists()).toBe(true)
    expect(fake.callsOf('get_recent_gifs')).toHaveLength(2)
  })

  it('closes on the backdrop, not on the panel', async () => {
    const w = await opened()
    await w.find('.giphy-panel').trigger('click')
    expect(w.emitted('close')).toBeUndefined()
    await w.find('.giphy-backdrop').trigger('click')
    expect(w.emitted('close')).toHaveLength(1)
  })
})
