// The Google sign-in: Google's consent page in the default browser, whose
// journey ends at the program's callback server; then the cloud service's
// tokens are kept and the signed-in user fetched.
import { open } from '../native/shell.js'
import { loadSettings } from '../native/settings.js'
import { AuthService, appConfig, loadAppConfig } from '../shell/services/api.js'
import { isCompleteUser } from '../shell/services/account.js'
import { clearTokens, setTokens } from '../shell/services/tokens.js'
import { errorTexts } from '../shell/i18n/errors.js'

export const GOOGLE_TIMEOUT_MS = 300000

// The Google entry of the sign-in configuration, from the program's settings.
export async function googleConfig() {
  const [settings] = await Promise.all([loadSettings(), loadAppConfig()])
  return {
    clientId: String(settings.oauth_client_id ?? ''),
    redirectUri: appConfig.OAUTH_CALLBACKS.google,
    scope: 'openid profile email',
    authEndpoint: String(settings.google_auth_endpoint ?? '').replace(/\/+$/, ''),
  }
}

export function googleAuthUrl(config, now = Date.now()) {
  return (
    `${config.authEndpoint}/o/oauth2/auth` +
    `?client_id=${config.clientId}` +
    `&redirect_uri=${encodeURIComponent(config.redirectUri)}` +
    '&response_type=code' +
    `&scope=${encodeURIComponent(config.scope)}` +
    `&state=google_${now}`
  )
}

// A user record that can be signed in: it names the account.
export { isCompleteUser }

export class OAuthService {
  // Resolves with the signed-in user record; rejects with an error whose
  // message is a text. A sign-in whose user cannot be fetched fails and keeps
  // no token: the tokens would belong to nobody on the screen.
  static async loginWithGoogle() {
    let server
    let address
    try {
      ;({ authCallbackServer: server } = await import('./authCallbackServer.js'))
      await server.startListening()
      console.log('Auth callback server listening status:', server.isListening)
      address = googleAuthUrl(await googleConfig())
      console.log('Opening Google OAuth URL:', address)
      await open(address)
    } catch (error) {
      console.error('Google OAuth error:', error)
      throw error
    }

    return new Promise((resolve, reject) => {
      let settled = false
      console.log('Setting up OAuth promise handlers for Google...')

      const finish = (outcome) => {
        clearTimeout(timer)
        server.release(onSuccess, onError)
        if (settled) return false
        settled = true
        outcome()
        return true
      }

      const timer = setTimeout(() => {
        console.log('Google OAuth timeout reached')
        finish(() => reject(new Error(errorTexts.oauthTimeout())))
      }, GOOGLE_TIMEOUT_MS)

      async function onSuccess(payload) {
        console.log('Auth success callback triggered with data:', { provider: payload?.provider })
        if (payload?.provider !== 'google') return
        console.log('Processing Google auth success...')
        // This sign-in takes no second event; the timer cannot end it now.
        clearTimeout(timer)
        server.release(onSuccess, onError)
        try {
          await setTokens({ accessToken: payload.access_token, refreshToken: payload.refresh_token })
          const user = await AuthService.getCurrentUser()
          if (!isCompleteUser(user)) throw new Error(errorTexts.authGetUserInfoFailed())
          finish(() => resolve(user))
        } catch (error) {
          console.error('获取用户信息失败:', error?.message ?? error)
          if (settled) return
          await clearTokens().catch(() => {})
          finish(() => reject(new Error(errorTexts.authGetUserInfoFailed())))
        }
      }

      function onError(payload) {
        console.log('Auth error callback triggered with data:', { provider: payload?.provider, message: payload?.message })
        if (payload?.provider !== 'google') return
        console.log('Processing Google auth error...')
        finish(() => reject(new Error(errorTexts.oauthGoogleFailed())))
      }

      console.log('Registering auth success callback for Google...')
      server.onAuthSuccess(onSuccess)
      console.log('Registering auth error callback for Google...')
      server.onAuthError(onError)
    })
  }
}
