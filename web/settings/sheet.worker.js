// The worker that reads one sheet for readSheetRows (sheetWorker.js).
import { answerSheetRequest } from './spreadsheet.js'

self.onmessage = async (event) => {
  self.postMessage(await answerSheetRequest(event.data, () => self.postMessage({ progress: true })))
}
