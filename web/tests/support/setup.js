// Runs before each test file: a fresh fake native side and empty web storage
// for every test, and the sheet worker on the test's thread.
import { beforeEach } from 'vitest'
import { fake } from './fake_native.js'
import { InThreadSheetWorker } from './in_thread_worker.js'

globalThis.Worker ??= InThreadSheetWorker

beforeEach(() => {
  fake.reset()
  localStorage.clear()
  sessionStorage.clear()
})
