// Files the user chose in a dialog of dialog.js; every other path is refused.
// Bytes travel as base64 text.
import { base64ToBytes, bytesToBase64, invoke } from './core.js'

// A file refused by readFile's maxBytes before it was read.
export class FileTooLarge extends Error {}

// The native side refuses a file past options.maxBytes before reading it, with
// a text that ends the same way each time.
function tooLargeEnding(maxBytes) {
  return `: the file is larger than ${maxBytes} bytes`
}

// Calls a read command; with options.maxBytes, a file larger than that is
// refused (a FileTooLarge) before anything of it is read or crosses the bridge.
async function readCapped(command, path, options) {
  const { maxBytes } = options
  if (maxBytes === undefined) return invoke(command, { path })
  try {
    return await invoke(command, { path, options: { maxBytes } })
  } catch (error) {
    if (String(error).endsWith(tooLargeEnding(maxBytes))) throw new FileTooLarge(String(error))
    throw error
  }
}

// A sheet that the program's reader refused at one of its limits: `reason` is
// "file_size", "rows", "memory", "time" (no progress), "total" (the whole
// read) or "text", `limit` the limit in bytes, rows or seconds; or "busy"
// (limit 0), another sheet being read.
export class SheetRefused extends Error {
  constructor(reason, limit) {
    super(`The sheet was refused: ${reason} past ${limit}`)
    this.reason = reason
    this.limit = limit
  }
}

// The rows of the first sheet of the .xls or .xlsx file, from the first row of
// its used range, each a list of the values of its first four cells. The file
// is read by a process of the program's own, never in the page; a sheet past
// a limit rejects with a SheetRefused, any other failure with the plain text.
export async function readSheetRows(path) {
  const answer = await invoke('plugin:fs|read_sheet_rows', { path })
  if (answer?.refused) throw new SheetRefused(answer.refused, answer.limit)
  return answer.rows
}

// The reader started ahead, while the open dialog shows, so that a sheet picked
// there is read without waiting for it; let go when no sheet was picked. It is
// the program's one reader: nothing is started while another is at work.
export function warmSheetReader() { return invoke('plugin:fs|warm_sheet_reader') }
export function endWarmSheetReader() { return invoke('plugin:fs|end_warm_sheet_reader') }

// A JSON backup read and taken apart by the native side, so that the page
// never holds the whole file: `problem` is the first check it fails, as
// importDataProblem gives it (null when it passes); `categories` and `groups`
// its entries, `phraseCount` the number of phrase entries, each entry with
// only the keys the import reads; `id` the number by which create_phrases
// finds the file's phrase entries; readPhrases(start, count) answers the
// phrase entries from `start` on, and close() lets the file go. With
// options.maxBytes a larger file is refused (a FileTooLarge) before it is
// read; a file that is no JSON rejects with the plain text.
export async function openBackup(path, options = {}) {
  const answer = await readCapped('plugin:fs|read_backup', path, options)
  const backup = answer.backup
  return {
    id: backup,
    problem: answer.problem ?? null,
    categories: answer.categories ?? [],
    groups: answer.groups ?? [],
    phraseCount: answer.phrases ?? 0,
    readPhrases: (start, count) => invoke('plugin:fs|read_backup_phrases', { backup, start, count }),
    close: () => invoke('plugin:fs|close_backup', { backup }),
  }
}

export async function readFile(path, options = {}) {
  return base64ToBytes(await readCapped('plugin:fs|read_file', path, options))
}

// UTF-8, a leading byte-order mark dropped.
export function readTextFile(path, options = {}) { return readCapped('plugin:fs|read_text_file', path, options) }

export function writeFile(path, data) {
  const bytes = data instanceof Uint8Array ? data : new Uint8Array(data)
  return invoke('plugin:fs|write_file', { path, data: bytesToBase64(bytes) })
}

export function writeTextFile(path, text) { return invoke('plugin:fs|write_text_file', { path, data: String(text) }) }
export function exists(path) { return invoke('plugin:fs|exists', { path }) }
export function mkdir(path, options = {}) { return invoke('plugin:fs|mkdir', { path, options }) }
export function remove(path, options = {}) { return invoke('plugin:fs|remove', { path, options }) }
export function readDir(path) { return invoke('plugin:fs|read_dir', { path }) }
