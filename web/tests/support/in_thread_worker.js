// Vitest's page has no Worker: the sheet worker's script runs on the test's
// own thread instead, answering each message as the worker would.
import { answerSheetRequest } from '../../settings/spreadsheet.js'

export class InThreadSheetWorker {
  onmessage = null
  onerror = null
  onmessageerror = null
  terminated = false

  postMessage(data) {
    answerSheetRequest(data).then((answer) => {
      if (!this.terminated) this.onmessage?.({ data: answer })
    })
  }

  terminate() {
    this.terminated = true
  }
}
