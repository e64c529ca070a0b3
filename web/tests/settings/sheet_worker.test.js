// The page's side of the sheet worker: its answer, its time limit, and the
// worker ended whatever happens.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { SheetTooLarge } from '../../settings/sheetPackage.js'
import { SHEET_READ_LIMIT_MS, SheetReadTimedOut, readSheetRows } from '../../settings/sheetWorker.js'

afterEach(() => vi.useRealTimers())

// A worker that answers only when the test says so.
function fakeWorker() {
  const worker = {
    posted: [],
    terminated: false,
    postMessage(data, transfer) { worker.posted.push({ data, transfer }) },
    terminate() { worker.terminated = true },
  }
  return worker
}

describe('readSheetRows', () => {
  it.each([
    ['rows', (w) => w.onmessage({ data: { rows: [['a']] } }), { rows: [['a']] }],
    ['a refusal for size', (w) => w.onmessage({ data: { tooLarge: true, message: 'big' } }), { error: SheetTooLarge }],
    ['another refusal', (w) => w.onmessage({ data: { tooLarge: false, message: 'no workbook' } }), { error: Error }],
    ['a worker that fails', (w) => w.onerror({ message: 'no script', preventDefault() {} }), { error: Error }],
    ['an answer that cannot be read', (w) => w.onmessageerror({}), { error: Error }],
  ])('settles on %s and ends the worker', async (_, answer, expected) => {
    const worker = fakeWorker()
    const bytes = new Uint8Array([1, 2, 3])
    const read = readSheetRows(bytes, '/x/a.xlsx', { startWorker: () => worker })
    expect(worker.posted).toEqual([{ data: { bytes, path: '/x/a.xlsx' }, transfer: [bytes.buffer] }])
    expect(worker.terminated).toBe(false)
    answer(worker)
    if (expected.rows) await expect(read).resolves.toEqual(expected.rows)
    else await expect(read).rejects.toBeInstanceOf(expected.error)
    expect(worker.terminated).toBe(true)
  })

  it('ends a worker that has not answered within the limit, and a late answer changes nothing', async () => {
    vi.useFakeTimers()
    const worker = fakeWorker()
    const read = readSheetRows(new Uint8Array(4), '/x/slow.xlsx', { startWorker: () => worker })
    const settled = vi.fn()
    read.then(settled, settled)
    await vi.advanceTimersByTimeAsync(SHEET_READ_LIMIT_MS - 1)
    expect(settled).not.toHaveBeenCalled()
    expect(worker.terminated).toBe(false)
    const late = worker.onmessage
    await vi.advanceTimersByTimeAsync(1)
    expect(worker.terminated).toBe(true)
    await expect(read).rejects.toBeInstanceOf(SheetReadTimedOut)
    late({ data: { rows: [['late']] } })
    await expect(read).rejects.toBeInstanceOf(SheetReadTimedOut)
  })

  it('gives a worker that tells of its progress the limit again from then on', async () => {
    vi.useFakeTimers()
    const worker = fakeWorker()
    const read = readSheetRows(new Uint8Array(4), '/x/long.xlsx', { startWorker: () => worker })
    for (let step = 0; step < 3; step++) {
      await vi.advanceTimersByTimeAsync(SHEET_READ_LIMIT_MS - 1)
      worker.onmessage({ data: { progress: true } })
    }
    expect(worker.terminated).toBe(false)
    worker.onmessage({ data: { rows: [['done']] } })
    await expect(read).resolves.toEqual([['done']])
    expect(worker.terminated).toBe(true)
  })

  it('copies a view of a larger buffer instead of handing the buffer over', () => {
    const worker = fakeWorker()
    const bytes = new Uint8Array(8).subarray(2, 6)
    readSheetRows(bytes, '/x/a.xlsx', { startWorker: () => worker })
    expect(worker.posted[0].transfer).toEqual([])
    worker.onmessage({ data: { rows: [] } })
  })
})
