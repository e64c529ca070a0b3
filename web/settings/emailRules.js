// The checks of the e-mail sign-in and registration forms.

const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/

export function isEmailValid(email) {
  return EMAIL_PATTERN.test(email)
}

// The registration rule: 6 to 16 characters, no space. The message key of the
// first rule that fails, or '' when the password passes.
export function passwordFault(password) {
  if (password.length < 6 || password.length > 16) return 'emailAuth.passwordLengthError'
  if (password.includes(' ')) return 'emailAuth.passwordSpaceError'
  return ''
}

export const REMEMBERED_EMAIL_KEY = 'pellorin_remember_email'
