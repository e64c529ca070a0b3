// Waits that follow the code's own progress: a component fetched on first use,
// a module's first import, a call that a chain of answers leads to. The check
// runs until it passes; the limit only catches a hang and is set for a loaded
// 2-core machine, where a first import alone can take seconds.
//
// Unlike vi.waitFor it never moves fake timers on: a test that fakes them
// decides alone how much time passes, so the outcome does not depend on how
// many polls the machine's speed allowed.
export const HANG_LIMIT_MS = 60_000

// Taken when this module loads, before any test fakes the timers.
const realSetTimeout = globalThis.setTimeout
const realNow = performance.now.bind(performance)

export async function until(check, limit = HANG_LIMIT_MS) {
  const deadline = realNow() + limit
  for (;;) {
    try {
      return await check()
    } catch (error) {
      if (realNow() > deadline) throw error
    }
    await new Promise((resolve) => realSetTimeout(resolve, 10))
  }
}
