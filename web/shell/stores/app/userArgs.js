// Which library a command addresses: while an account is signed in every
// command carries its `user_id`; signed out the key is left out altogether and
// the native side works on the built-in user "guest".

export function signedInId(store) {
  const id = store.isLoggedIn.value ? store.user.value?.id : null
  return id ? id : null
}

export function withUser(store, args = {}) {
  const id = signedInId(store)
  return id ? { ...args, user_id: id } : { ...args }
}
