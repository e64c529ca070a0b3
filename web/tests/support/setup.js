// Runs before each test file: a fresh fake native side and empty web storage
// for every test.
import { beforeEach } from 'vitest'
import { fake } from './fake_native.js'

beforeEach(() => {
  fake.reset()
  localStorage.clear()
  sessionStorage.clear()
})
