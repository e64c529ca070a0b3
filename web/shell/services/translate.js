// Translation and AI text work, both served by the cloud service under
// API_BASE_URL, each with its own request function and time limit.
import { errorTexts } from '../i18n/errors.js'
import { AuthExpired, RequestTimeout, appConfig, dropBody, loadAppConfig, requestHeaders, timedFetch } from './api.js'
import { clearTokens, getAccessToken } from './tokens.js'

export const TRANSLATE_TIMEOUT_MS = 15000
export const AI_TIMEOUT_MS = 60000

async function send(url, options, limitMs, timeoutText) {
  const token = await getAccessToken()
  const headers = requestHeaders(options.headers, token)
  return timedFetch(url, { method: options.method, headers, body: options.body }, limitMs, timeoutText)
}

// One request to API_BASE_URL + path; answers the reply whatever its status.
export async function translateRequest(path, options = {}) {
  await loadAppConfig()
  return send(appConfig.API_BASE_URL + path, options, TRANSLATE_TIMEOUT_MS, () => errorTexts.translateTimeout())
}

// One request to API_BASE_URL + "/ai" + path; answers a 2xx reply. A 401
// removes both tokens and fails with the expired sign-in text; another status
// fails with the request-failed text for it.
export async function aiRequest(path, options = {}) {
  await loadAppConfig()
  const response = await send(`${appConfig.API_BASE_URL}/ai${path}`, options, AI_TIMEOUT_MS,
    () => errorTexts.apiTimeout())
  if (response.status === 401) {
    await dropBody(response)
    await clearTokens().catch((e) => console.error('Failed to remove the tokens:', e))
    throw new AuthExpired(errorTexts.authExpired())
  }
  if (!response.ok) {
    await dropBody(response)
    throw new Error(errorTexts.apiRequestFailed(response.status))
  }
  return response
}

const LANGUAGES = Object.freeze([
  { code: 'zh', name: '简体中文', nativeName: '简体中文' },
  { code: 'zh-tw', name: '繁体中文', nativeName: '繁體中文' },
  { code: 'en', name: '英语', nativeName: 'English' },
  { code: 'ko', name: '韩语', nativeName: '한국어' },
  { code: 'ja', name: '日语', nativeName: '日本語' },
  { code: 'ru', name: '俄语', nativeName: 'Русский' },
  { code: 'vi', name: '越南语', nativeName: 'Tiếng Việt' },
  { code: 'th', name: '泰语', nativeName: 'ไทย' },
  { code: 'hi', name: '印地语', nativeName: 'हिन्दी' },
])

class TranslateServiceImpl {
  // The "data" of the service's answer; the caller reads "translated_text".
  async translateText(text, targetLang, sourceLang = 'zh') {
    try {
      const body = JSON.stringify({ text, source_lang: sourceLang, target_lang: targetLang })
      const response = await translateRequest('/translate', { method: 'POST', body })
      if (!response.ok) {
        await dropBody(response)
        // An expired sign-in is told apart in the console only; the caller
        // shows its translation-failed text either way.
        if (response.status === 401) console.error('Translation error:', errorTexts.authExpired())
        throw new Error(errorTexts.translateFailed())
      }
      const json = await response.json()
      if (json.success !== true) throw new Error(errorTexts.translateFailed())
      return json.data
    } catch (e) {
      console.error('Translation error:', e)
      throw e
    }
  }

  getSupportedLanguages() {
    return LANGUAGES.map((row) => ({ ...row }))
  }

  getLanguageName(code) {
    return LANGUAGES.find((row) => row.code === code)?.name ?? code
  }
}

export const TranslateService = new TranslateServiceImpl()

async function aiCall(path, body, logLine) {
  try {
    const response = await aiRequest(path, { method: 'POST', body: JSON.stringify(body) })
    const json = await response.json()
    if (!json) throw new Error(errorTexts.apiServiceUnavailable())
    return json
  } catch (e) {
    console.error(logLine, e)
    // A time-out and an expired sign-in keep their own texts, so the views can say so.
    if (e instanceof RequestTimeout || e instanceof AuthExpired) throw e
    throw new Error(errorTexts.apiServiceUnavailable())
  }
}

// One of the editing actions ("/correct", "/polish", "/summarize", "/expand",
// "/rewrite"); answers the parsed answer unchanged, "success" false included.
export function aiEditRequest(path, text, options = {}) {
  const { provider = 'deepseek', model = 'deepseek-chat' } = options
  return aiCall(path, { text, provider, model }, `AI编辑请求失败 (${path}):`)
}

// A suggested reply to a message.
export function aiReplyRequest(message, context = '', options = {}) {
  const { provider = 'deepseek', model = 'deepseek-chat' } = options
  return aiCall('/reply', { message, context, provider, model }, 'AI回复请求失败:')
}

export const aiActions = Object.freeze({
  correct: (text, options) => aiEditRequest('/correct', text, options),
  polish: (text, options) => aiEditRequest('/polish', text, options),
  shorten: (text, options) => aiEditRequest('/summarize', text, options),
  expand: (text, options) => aiEditRequest('/expand', text, options),
  rewrite: (text, options) => aiEditRequest('/rewrite', text, options),
  reply: (text, options) => aiReplyRequest(text, '', options),
})
