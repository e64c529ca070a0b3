// A sheet is read apart from the page, in a worker of its own: the package
// check and SheetJS's read take their time and memory there, the window
// answers meanwhile, and ending the worker gives all of it back. The work is
// bounded by the counts before the read, so the limit only catches a hang: a
// read that has not answered, nor told of its progress, within the limit is
// ended and fails. The worker tells of its progress as its check goes on, and
// before and after SheetJS's read, the longest step; the sheets at the caps
// are imported whole in at most 13 s on two cores beside four busy
// processes, a ninth of the limit.
import { SheetTooLarge } from './sheetPackage.js'

export const SHEET_READ_LIMIT_MS = 120000

// The read did not answer within SHEET_READ_LIMIT_MS; the view shows the
// failure of an unreadable sheet for it.
export class SheetReadTimedOut extends Error {}

function startSheetWorker() {
  return new Worker(new URL('./sheet.worker.js', import.meta.url), { type: 'module' })
}

// The rows of the first sheet of the workbook `bytes` (firstSheetRows,
// spreadsheet.js), read in a worker; `bytes` is handed over to it. A refusal
// for size rejects with a SheetTooLarge, any other failure with an Error.
// startWorker and limitMs are for tests.
export function readSheetRows(bytes, path, { startWorker = startSheetWorker, limitMs = SHEET_READ_LIMIT_MS } = {}) {
  return new Promise((resolve, reject) => {
    const worker = startWorker()
    let timer = null
    const finish = (settle) => {
      if (timer === null) return
      clearTimeout(timer)
      timer = null
      worker.onmessage = worker.onerror = worker.onmessageerror = null
      worker.terminate()
      settle()
    }
    const wait = () => setTimeout(() => finish(() => reject(new SheetReadTimedOut(
      `The sheet reader made no progress within ${limitMs / 1000} seconds`))), limitMs)
    timer = wait()
    worker.onmessage = ({ data }) => {
      if (data?.progress && timer !== null) {
        clearTimeout(timer)
        timer = wait()
        return
      }
      answered(data)
    }
    const answered = (data) => finish(() => {
      if (data?.rows) resolve(data.rows)
      else reject(data?.tooLarge ? new SheetTooLarge(data.message) : new Error(data?.message ?? 'The sheet reader gave no answer'))
    })
    worker.onerror = (event) => {
      event?.preventDefault?.()
      finish(() => reject(new Error(`The sheet reader failed: ${event?.message || 'it did not start'}`)))
    }
    worker.onmessageerror = () => finish(() => reject(new Error('The sheet reader answered what cannot be read')))
    const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength
    worker.postMessage({ bytes, path }, whole ? [bytes.buffer] : [])
  })
}
