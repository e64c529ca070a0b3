import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createI18n } from 'vue-i18n'

const store = { setUser: vi.fn() }
const auth = { checkEmail: vi.fn(), sendVerificationCode: vi.fn(), register: vi.fn(), login: vi.fn(), resetPassword: vi.fn() }
const oauth = { loginWithGoogle: vi.fn() }
vi.mock('../../shell/stores/app.js', () => ({ useAppStore: () => store }))
vi.mock('../../shell/services/api.js', () => ({ AuthService: auth }))
vi.mock('../../settings/oauth.js', async (original) => ({ ...(await original()), OAuthService: oauth }))

const { default: LoginModal } = await import('../../settings/LoginModal.vue')
const { default: EmailAuthModal } = await import('../../settings/EmailAuthModal.vue')
const { default: ResetPasswordModal } = await import('../../settings/ResetPasswordModal.vue')

const USER = { id: 'u1', email: 'a@b.co', display_name: 'A', avatar_url: null, provider: 'email' }
const i18n = () => createI18n({ legacy: false, locale: 'en', missingWarn: false, fallbackWarn: false, messages: { en: {} } })
const open = (component, props = {}) => mount(component, { props, global: { plugins: [i18n()] } })

beforeEach(() => {
  vi.useRealTimers()
  store.setUser.mockReset().mockResolvedValue()
  for (const f of [...Object.values(auth), oauth.loginWithGoogle]) f.mockReset()
  for (const m of ['log', 'warn', 'error']) vi.spyOn(console, m).mockImplementation(() => {})
})

describe('sign-in method dialog', () => {
  it('signs a Google account in through the store and reports it once', async () => {
    let finish
    oauth.loginWithGoogle.mockReturnValue(new Promise((resolve) => (finish = resolve)))
    const w = open(LoginModal)
    await w.find('.login-google').trigger('click')
    expect(w.find('.login-google').attributes('disabled')).toBeDefined()
    expect(w.find('.login-google').text()).toBe('login.loading')
    finish({ ...USER, provider: 'google' })
    await flushPromises()
    expect(store.setUser.mock.calls).toEqual([[{ ...USER, provider: 'google' }]])
    expect(w.emitted('login-success')).toEqual([[{ ...USER, provider: 'google' }]])
  })

  it.each([
    ['the attempt fails', () => oauth.loginWithGoogle.mockRejectedValue(new Error('Authentication timeout'))],
    ['the store refuses the account', () => {
      oauth.loginWithGoogle.mockResolvedValue(USER)
      store.setUser.mockRejectedValue(new Error('not stored'))
    }],
  ])('shows its one error text when %s', async (_, arrange) => {
    arrange()
    const w = open(LoginModal)
    await w.find('.login-google').trigger('click')
    await flushPromises()
    expect(w.find('.login-error').text()).toBe('login.googleError')
    expect(w.emitted('login-success')).toBeUndefined()
    expect(w.find('.login-google').attributes('disabled')).toBeUndefined()
  })

  it('passes on the e-mail dialog’s sign-in without a second setUser', async () => {
    const w = open(LoginModal)
    await w.find('.login-register').trigger('click')
    const email = w.findComponent(EmailAuthModal)
    expect(email.props('initialMode')).toBe('register')
    email.vm.$emit('login-success', USER)
    await flushPromises()
    expect(w.findComponent(EmailAuthModal).exists()).toBe(false)
    expect(w.emitted('login-success')).toEqual([[USER]])
    expect(store.setUser).not.toHaveBeenCalled()
  })
})

async function fill(w, values) {
  for (const [selector, value] of Object.entries(values)) await w.find(`${selector} input, input${selector}`).setValue(value)
}

describe('e-mail dialog', () => {
  it('fills the remembered address only; signing in with the box unticked forgets it', async () => {
    localStorage.setItem('pellorin_remember_email', 'a@b.co')
    auth.login.mockResolvedValue({ user: USER })
    const w = open(EmailAuthModal)
    expect(w.find('input.email-input').element.value).toBe('a@b.co')
    expect(w.find('#rememberPassword').element.checked).toBe(true)
    // The box keeps the address, not the password, and says so.
    expect(w.find('label[for="rememberPassword"]').text()).toBe('emailAuth.rememberEmail')
    expect(w.find('.password-input input').element.value).toBe('')
    await w.find('#rememberPassword').setValue(false)
    await fill(w, { '.password-input': 'x y' })
    await w.find('button[type="submit"]').trigger('click')
    await flushPromises()
    expect(auth.login.mock.calls).toEqual([['a@b.co', 'x y']])
    expect(localStorage.getItem('pellorin_remember_email')).toBeNull()
    expect(JSON.stringify(localStorage)).not.toContain('x y')
    // Signing in has no password rule: no red border, no text.
    expect(w.find('.password-input input').classes()).not.toContain('border-red-500')
  })

  it('Enter on the remember box signs in as the submit button does, and keeps the address', async () => {
    localStorage.removeItem('pellorin_remember_email')
    auth.login.mockResolvedValue({ user: USER })
    const w = open(EmailAuthModal)
    await fill(w, { '.email-input': 'a@b.co', '.password-input': 'secret-1' })
    await w.find('#rememberPassword').setValue(true)
    await w.find('#rememberPassword').trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(auth.login.mock.calls).toEqual([['a@b.co', 'secret-1']])
    expect(store.setUser.mock.calls).toEqual([[USER]])
    expect(localStorage.getItem('pellorin_remember_email')).toBe('a@b.co')
  })

  it.each([
    ['a@b', 'abcdef', 'emailAuth.invalidEmailFormat'],
    ['a@b.co', 'abc d', 'emailAuth.passwordLengthError'],
    ['a@b.co', 'abcdefghijklmnopq', 'emailAuth.passwordLengthError'],
    ['a@b.co', 'abc def', 'emailAuth.passwordSpaceError'],
  ])('refuses to register %s / %s', async (email, password, text) => {
    const w = open(EmailAuthModal, { initialMode: 'register' })
    await fill(w, { '.email-input': email, '.password-input': password, '.display-name-input': 'A', '.code-input': '1' })
    await w.find('button[type="submit"]').trigger('click')
    expect(w.find('.email-auth-error').text()).toBe(text)
    expect(auth.register).not.toHaveBeenCalled()
  })

  it('registers with a code, counting down before another one, and signs the account in', async () => {
    vi.useFakeTimers()
    auth.checkEmail.mockResolvedValue({ success: true, exists: false })
    auth.sendVerificationCode.mockResolvedValue({})
    auth.register.mockResolvedValue({ user: USER })
    const w = open(EmailAuthModal, { initialMode: 'register' })
    await fill(w, { '.email-input': 'a@b.co' })
    expect(w.find('.email-available').exists()).toBe(true)
    await w.find('.send-code').trigger('click')
    await flushPromises()
    expect(w.find('.send-code').text()).toBe('emailAuth.codeCountdown')
    expect(w.find('.send-code').attributes('disabled')).toBeDefined()
    await vi.advanceTimersByTimeAsync(60000)
    expect(w.find('.send-code').text()).toBe('emailAuth.resendCode')
    await fill(w, { '.password-input': 'secret1', '.display-name-input': 'A', '.code-input': '424242' })
    await w.find('.password-eye').trigger('click')
    expect(auth.register).not.toHaveBeenCalled()
    await w.find('button[type="submit"]').trigger('click')
    await flushPromises()
    expect(auth.register.mock.calls).toEqual([['a@b.co', 'secret1', 'A', '424242']])
    expect(store.setUser).toHaveBeenCalledWith(USER)
    expect(w.emitted('login-success')).toBeUndefined()
    await vi.advanceTimersByTimeAsync(1000)
    expect(w.emitted('login-success')).toEqual([[USER]])
    expect(JSON.stringify(console.error.mock.calls)).not.toContain('secret1')
  })

  it.each([
    ['an answer without the account', () => auth.login.mockResolvedValue({ user: { email: 'a@b.co' } })],
    ['a store that refuses it', () => {
      auth.login.mockResolvedValue({ user: USER })
      store.setUser.mockRejectedValue(new Error('no'))
    }],
  ])('fails the sign-in on %s', async (_, arrange) => {
    vi.useFakeTimers()
    arrange()
    const w = open(EmailAuthModal)
    await fill(w, { '.email-input': 'a@b.co', '.password-input': 'secret1' })
    await w.find('button[type="submit"]').trigger('click')
    await flushPromises()
    await vi.advanceTimersByTimeAsync(2000)
    expect(w.find('.email-auth-error').text()).toBe('emailAuth.loginError')
    expect(w.emitted('login-success')).toBeUndefined()
  })

  it('marks an address that has an account until it is edited', async () => {
    auth.checkEmail.mockResolvedValue({ success: true, exists: true })
    const w = open(EmailAuthModal, { initialMode: 'register' })
    await fill(w, { '.email-input': 'a@b.co' })
    await w.find('input.email-input').trigger('blur')
    await flushPromises()
    expect(w.find('.email-error').text()).toBe('emailAuth.emailAlreadyRegistered')
    await fill(w, { '.email-input': 'b@b.co' })
    expect(w.find('.email-error').exists()).toBe(false)
  })
})

describe('password reset dialog', () => {
  it('asks for a code, checks the new password, resets and reports 2 s later', async () => {
    vi.useFakeTimers()
    auth.sendVerificationCode.mockResolvedValue({})
    auth.resetPassword.mockResolvedValue({ success: true })
    const w = open(ResetPasswordModal)
    await fill(w, { '.reset-email': 'a@b' })
    await w.find('button[type="submit"]').trigger('click')
    await flushPromises()
    expect(auth.sendVerificationCode.mock.calls).toEqual([['a@b', 'reset_password']])
    expect(w.find('.reset-sent-to').exists()).toBe(true)
    for (const [pw, confirm, text] of [
      ['abcde', 'abcdf', 'emailAuth.passwordTooShort'],
      ['abcdef', 'abcdeg', 'emailAuth.passwordMismatch'],
    ]) {
      await fill(w, { '.reset-code': '1', '.reset-new': pw, '.reset-confirm': confirm })
      await w.find('button[type="submit"]').trigger('click')
      expect(w.find('.reset-error').text()).toBe(text)
      expect(w.find('.reset-success').text()).toBe('emailAuth.codeSent')
    }
    await fill(w, { '.reset-new': 'a long pass phrase', '.reset-confirm': 'a long pass phrase' })
    await w.find('button[type="submit"]').trigger('click')
    await flushPromises()
    expect(auth.resetPassword.mock.calls).toEqual([['a@b', '1', 'a long pass phrase']])
    await vi.advanceTimersByTimeAsync(1999)
    expect(w.emitted('reset-success')).toBeUndefined()
    await vi.advanceTimersByTimeAsync(1)
    expect(w.emitted('reset-success')).toHaveLength(1)
  })
})
