// Every request to the cloud service ends as a whole within its limits: the
// reply's head within the request's own limit, head and body within 60 s.
// The service here answers its head after `head` ms and then trickles its
// body, one byte a second, until `end` ms (never, without one).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fetch } from '../../native/http.js'
import { AuthService } from '../../shell/services/api.js'
import { TranslateService, aiActions, aiReplyRequest } from '../../shell/services/translate.js'
import { getAccessToken, resetTokenStoreForTests, setTokens } from '../../shell/services/tokens.js'
import { errorTexts } from '../../shell/i18n/errors.js'

vi.mock('../../native/http.js', () => ({ fetch: vi.fn() }))
vi.mock('../../native/settings.js', () => ({ loadSettings: async () => ({ cloud_origin: 'https://cloud.test' }) }))

const ANSWER = JSON.stringify({
  success: true,
  data: {
    translated_text: 'Hello',
    output_text: 'Sure, one moment.',
    access_token: 'new-a',
    refresh_token: 'new-r',
    user: { id: 'u1', email: 'a@b.c', provider: 'email' },
  },
})

function trickle({ head, end = Infinity }) {
  fetch.mockImplementation((url, init) => new Promise((resolve, reject) => {
    const aborted = () => new DOMException('aborted', 'AbortError')
    const headTimer = setTimeout(() => {
      let sent = 0
      let tick = null
      const body = new ReadableStream({
        start(controller) {
          const started = Date.now()
          tick = setInterval(() => {
            if (Date.now() - started + head >= end) {
              controller.enqueue(new TextEncoder().encode(ANSWER.slice(sent)))
              controller.close()
              clearInterval(tick)
              return
            }
            if (sent < ANSWER.length - 1) controller.enqueue(new TextEncoder().encode(ANSWER[sent++]))
          }, 1000)
          init.signal.addEventListener('abort', () => {
            clearInterval(tick)
            controller.error(aborted())
          })
        },
      })
      resolve(new Response(body, { status: 200 }))
    }, head)
    init.signal.addEventListener('abort', () => {
      clearTimeout(headTimer)
      reject(aborted())
    })
  }))
}

// Settles the call's promise and tells how and when.
function watch(promise) {
  const outcome = { settled: false }
  promise.then((value) => Object.assign(outcome, { settled: true, value }),
    (error) => Object.assign(outcome, { settled: true, error }))
  return outcome
}

const REQUESTS = [
  ['a login', () => AuthService.login('a@b.c', 'pw'), () => errorTexts.apiTimeout()],
  ['the current user', () => AuthService.getCurrentUser(), () => errorTexts.apiTimeout()],
  ['a translation', () => TranslateService.translateText('你好', 'en'), () => errorTexts.translateTimeout()],
  ['an AI reply', () => aiReplyRequest('Where is my parcel?'), () => errorTexts.apiTimeout()],
  ['an AI edit', () => aiActions.polish('hello'), () => errorTexts.apiTimeout()],
]

beforeEach(async () => {
  resetTokenStoreForTests()
  fetch.mockReset()
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
  await setTokens({ accessToken: 'a', refreshToken: 'r' })
  vi.useFakeTimers()
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('request limits', () => {
  it.each(REQUESTS)('%s whose answer trickles in ends at 60 s with its time-out text', async (_, run, text) => {
    trickle({ head: 100 })
    const outcome = watch(run())
    await vi.advanceTimersByTimeAsync(59900)
    expect(outcome.settled).toBe(false)
    await vi.advanceTimersByTimeAsync(100)
    expect(outcome.error?.message).toBe(text())
    expect(fetch).toHaveBeenCalledTimes(1)
    expect(await getAccessToken()).toBe('a')
  })

  it.each(REQUESTS)('%s whose trickled answer is in within 60 s is kept', async (_, run) => {
    trickle({ head: 100, end: 55000 })
    const outcome = watch(run())
    await vi.advanceTimersByTimeAsync(56000)
    expect(outcome.error).toBeUndefined()
    expect(outcome.settled).toBe(true)
  })

  it('a slow AI reply whose head comes after 45 s of silence is kept', async () => {
    trickle({ head: 45000, end: 50000 })
    const outcome = watch(aiReplyRequest('Where is my parcel?'))
    await vi.advanceTimersByTimeAsync(51000)
    expect(outcome.value?.data?.output_text).toBe('Sure, one moment.')
  })

  it('a translation keeps its 15 s limit on the head', async () => {
    trickle({ head: 16000, end: 17000 })
    const outcome = watch(TranslateService.translateText('你好', 'en'))
    await vi.advanceTimersByTimeAsync(15000)
    expect(outcome.error?.message).toBe(errorTexts.translateTimeout())
  })
})
