// The account's user record as the cloud service gives it. Only a record that
// names the account (a non-blank `id`, `email` and `provider`) is a user: a
// sign-in that brings anything else has failed, and a stored record that is
// anything else is no signed-in account.

function hasText(value) {
  return typeof value === 'string' && value.trim() !== ''
}

export function isCompleteUser(user) {
  return !!user && typeof user === 'object' && !Array.isArray(user) &&
    hasText(user.id) && hasText(user.email) && hasText(user.provider)
}
