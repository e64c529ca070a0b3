// Sign-in and sign-out from the phrase list: the sign-in dialog, what its
// success shows, and the confirmation before signing out.
import { ref } from 'vue'

export function useSignIn({ store, emit, t }) {
  const showLoginModal = ref(false)
  const showLogoutConfirm = ref(false)

  function openLogin() {
    showLoginModal.value = true
  }

  function closeLogin() {
    showLoginModal.value = false
  }

  function onLoginSuccess(payload) {
    showLoginModal.value = false
    const shown = payload && typeof payload === 'object' ? { ...payload } : payload
    if (shown && typeof shown === 'object') {
      delete shown.access_token
      delete shown.refresh_token
    }
    console.log('Login successful:', shown)
    // The browser's sign-in may end in an account other than the one the user
    // meant (another Google account, a forged redirect): the toast names it.
    if (payload?.provider === 'google' && typeof payload.email === 'string' && payload.email !== '') {
      emit('show-success', t('login.googleSuccess', { email: payload.email }))
    }
  }

  function openLogoutConfirm() {
    showLogoutConfirm.value = true
  }

  function cancelLogout() {
    showLogoutConfirm.value = false
  }

  async function confirmLogout() {
    showLogoutConfirm.value = false
    await store.logout()
  }

  return {
    showLoginModal,
    showLogoutConfirm,
    openLogin,
    closeLogin,
    onLoginSuccess,
    openLogoutConfirm,
    cancelLogout,
    confirmLogout,
  }
}
