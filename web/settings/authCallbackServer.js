// The front end's listener for the outcome of a browser sign-in: the native
// callback server on 127.0.0.1:1430 turns the browser's last redirect into the
// events "auth-success" and "auth-error", and this listener hands each to the
// callback that the running sign-in registered. Loaded on the first sign-in.
import { listen } from '../native/event.js'

// What a console line may show of an event: never a token.
function describe(payload) {
  const shown = { provider: payload?.provider }
  if (payload && 'message' in payload) shown.message = payload.message
  return shown
}

export class AuthCallbackServer {
  isListening = false
  authSuccessCallback = null
  authErrorCallback = null
  unlistenSuccess = null
  unlistenError = null

  async startListening() {
    if (this.isListening) {
      console.log('Auth callback server is already listening')
      return
    }
    console.log('Starting to listen for auth events...')
    let unlistenSuccess = null
    try {
      unlistenSuccess = await listen('auth-success', (event) => this.dispatch('success', event.payload))
      const unlistenError = await listen('auth-error', (event) => this.dispatch('error', event.payload))
      this.unlistenSuccess = unlistenSuccess
      this.unlistenError = unlistenError
      this.isListening = true
      console.log('Auth callback server started listening for events successfully')
    } catch (error) {
      // Half a listener would take successes and drop errors: undo the first.
      unlistenSuccess?.()
      console.error('Failed to start auth callback server:', error)
      throw error
    }
  }

  dispatch(kind, payload) {
    const callback = kind === 'success' ? this.authSuccessCallback : this.authErrorCallback
    console.log(`Auth ${kind} event received:`, describe(payload))
    console.log(`Auth ${kind} callback exists:`, !!callback)
    if (!callback) {
      console.warn(`No auth ${kind} callback registered!`)
      return
    }
    console.log(`Calling auth ${kind} callback with data:`, describe(payload))
    callback(payload)
  }

  onAuthSuccess(callback) {
    this.authSuccessCallback = callback
  }

  onAuthError(callback) {
    this.authErrorCallback = callback
  }

  // Empties the slots that still hold these callbacks; a later sign-in's own
  // callbacks stay.
  release(success, error) {
    if (this.authSuccessCallback === success) this.authSuccessCallback = null
    if (this.authErrorCallback === error) this.authErrorCallback = null
  }

  stopListening() {
    if (!this.isListening) return
    try {
      this.unlistenSuccess?.()
      this.unlistenSuccess = null
      this.unlistenError?.()
      this.unlistenError = null
      this.isListening = false
      console.log('Auth callback server stopped listening')
    } catch (error) {
      console.error('Error stopping auth callback server:', error)
    }
  }
}

export const authCallbackServer = new AuthCallbackServer()
