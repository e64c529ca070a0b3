import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fetch } from '../../native/http.js'
import { TranslateService, aiActions, aiReplyRequest } from '../../shell/services/translate.js'
import { getAccessToken, getRefreshToken, resetTokenStoreForTests, setTokens } from '../../shell/services/tokens.js'
import { errorTexts } from '../../shell/i18n/errors.js'

vi.mock('../../native/http.js', () => ({ fetch: vi.fn() }))
vi.mock('../../native/settings.js', () => ({ loadSettings: async () => ({ cloud_origin: 'https://cloud.test' }) }))

function serve(reply) {
  const requests = []
  fetch.mockImplementation((url, init) => {
    requests.push({ url, headers: init.headers, body: JSON.parse(init.body) })
    const r = reply(url)
    if (r === 'hang') {
      return new Promise((_, reject) => init.signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))))
    }
    if (r instanceof Error) return Promise.reject(r)
    const text = typeof r.body === 'string' ? r.body : JSON.stringify(r.body)
    return Promise.resolve(new Response(text, { status: r.status ?? 200 }))
  })
  return requests
}

async function tokens() {
  return [await getAccessToken(), await getRefreshToken()]
}

beforeEach(async () => {
  resetTokenStoreForTests()
  fetch.mockReset()
  vi.spyOn(console, 'error').mockImplementation(() => {})
  await setTokens({ accessToken: 'a', refreshToken: 'r' })
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('translation', () => {
  it('posts text, "zh" as the default source and the target, and answers data', async () => {
    const requests = serve(() => ({ body: { success: true, data: { translated_text: 'Hello' } } }))
    expect(await TranslateService.translateText('你好', 'en')).toEqual({ translated_text: 'Hello' })
    expect(requests).toEqual([{
      url: 'https://cloud.test/api/translate',
      headers: { 'Content-Type': 'application/json', Authorization: 'Bearer a' },
      body: { text: '你好', source_lang: 'zh', target_lang: 'en' },
    }])
  })

  it.each([
    ['status 401', { status: 401, body: {} }, errorTexts.translateFailed()],
    ['status 500', { status: 500, body: 'x' }, errorTexts.translateFailed()],
    ['success false', { body: { success: false } }, errorTexts.translateFailed()],
    ['a body that is not JSON', { body: '<html>' }, SyntaxError],
    ['a transport error', new TypeError('refused'), 'refused'],
  ])('fails on %s and keeps the tokens', async (_, reply, error) => {
    serve(() => reply)
    await expect(TranslateService.translateText('x', 'en')).rejects.toThrow(error)
    expect(await tokens()).toEqual(['a', 'r'])
  })

  it('logs a 401 as an expired sign-in', async () => {
    serve(() => ({ status: 401, body: {} }))
    await expect(TranslateService.translateText('x', 'en')).rejects.toThrow()
    expect(console.error).toHaveBeenCalledWith('Translation error:', errorTexts.authExpired())
  })

  it('times out after 15 s without a reply head', async () => {
    vi.useFakeTimers()
    serve(() => 'hang')
    const outcome = expect(TranslateService.translateText('x', 'en')).rejects.toThrow(errorTexts.translateTimeout())
    await vi.advanceTimersByTimeAsync(15000)
    await outcome
  })

  it('names its languages', () => {
    expect(TranslateService.getSupportedLanguages().map((l) => l.code))
      .toEqual(['zh', 'zh-tw', 'en', 'ko', 'ja', 'ru', 'vi', 'th', 'hi'])
    expect(['zh-tw', 'zh-TW', 'fr'].map((c) => TranslateService.getLanguageName(c))).toEqual(['繁体中文', 'zh-TW', 'fr'])
  })
})

describe('AI requests', () => {
  it.each([
    ['correct', '/correct'], ['polish', '/polish'], ['shorten', '/summarize'], ['expand', '/expand'], ['rewrite', '/rewrite'],
  ])('%s posts to /ai%s', async (action, path) => {
    const requests = serve(() => ({ body: { success: true, data: { output_text: 'y' } } }))
    expect(await aiActions[action]('x')).toEqual({ success: true, data: { output_text: 'y' } })
    expect(requests[0].url).toBe(`https://cloud.test/api/ai${path}`)
    expect(requests[0].body).toEqual({ text: 'x', provider: 'deepseek', model: 'deepseek-chat' })
  })

  it('reply posts message and an empty context; success false comes back unchanged', async () => {
    const requests = serve(() => ({ body: { success: false } }))
    expect(await aiReplyRequest('hi')).toEqual({ success: false })
    expect(requests[0]).toMatchObject({
      url: 'https://cloud.test/api/ai/reply',
      body: { message: 'hi', context: '', provider: 'deepseek', model: 'deepseek-chat' },
    })
  })

  it('a 401 fails with the expired sign-in text and removes both tokens', async () => {
    serve(() => ({ status: 401, body: {} }))
    await expect(aiActions.polish('x')).rejects.toThrow(errorTexts.authExpired())
    expect(await tokens()).toEqual([null, null])
  })

  it.each([
    ['status 500', { status: 500, body: 'x' }],
    ['a body that is not JSON', { body: 'x' }],
    ['the JSON null', { body: 'null' }],
    ['a transport error', new TypeError('refused')],
  ])('%s fails as service unavailable', async (_, reply) => {
    serve(() => reply)
    await expect(aiReplyRequest('x')).rejects.toThrow(errorTexts.apiServiceUnavailable())
    expect(console.error).toHaveBeenCalledWith('AI回复请求失败:', expect.anything())
    expect(await tokens()).toEqual(['a', 'r'])
  })

  it('times out after 60 s without a reply head', async () => {
    vi.useFakeTimers()
    serve(() => 'hang')
    const outcome = expect(aiActions.correct('x')).rejects.toThrow(errorTexts.apiTimeout())
    await vi.advanceTimersByTimeAsync(60000)
    await outcome
    expect(console.error).toHaveBeenCalledWith('AI编辑请求失败 (/correct):', expect.anything())
  })
})
