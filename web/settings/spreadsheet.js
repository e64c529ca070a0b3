// The four-column sheet (category, group, title, text) of the library, written
// as .xlsx with SheetJS. SheetJS is a chunk of its own, fetched on the first
// spreadsheet export only: sheets are read by the program's own reader
// process (readSheetRows of native/fs.js), never in the page.

let loading = null

export function loadXlsx() {
  loading ??= import('@e965/xlsx').catch((e) => {
    loading = null // a later attempt may fetch it again
    throw e
  })
  return loading
}

// What the program's sheet reader takes back (src/sheet_reader/sheet_rows.h):
// data rows after the heading, the file, and the rows as JSON text.
export const MAX_SHEET_ROWS = 20000
export const MAX_SHEET_FILE_BYTES = 32 * 1024 * 1024
export const MAX_SHEET_TEXT_BYTES = 32 * 1024 * 1024

// The sheet's rows: the heading, then one row per phrase in the backup's order.
// headers: [category, group, title, text] in the interface language.
export function sheetRows(backup, headers) {
  const groups = new Map(backup.groups.map((g) => [g.id, g]))
  const categories = new Map(backup.categories.map((c) => [c.id, c]))
  const rows = [[...headers]]
  for (const phrase of backup.phrases) {
    const group = groups.get(phrase.group_id)
    const category = group ? categories.get(group.category_id) : undefined
    rows.push([category?.name ?? '', group?.name ?? '', phrase.title ?? '', phrase.text ?? ''])
  }
  return rows
}

// A workbook of one sheet holding the rows as text cells, as .xlsx bytes,
// its parts compressed. The texts go into the shared string table, where
// every reader decodes the "_xHHHH_" escapes (the project's SheetJS writes a
// text's own "_x0041_" as "_x005F_x0041_"): the texts come back as written,
// in the program's own import and in LibreOffice. A cell's own value, which
// LibreOffice and Gnumeric take literally, would not.
export async function workbookBytes(rows, sheetName) {
  const XLSX = await loadXlsx()
  const book = XLSX.utils.book_new()
  const sheet = XLSX.utils.aoa_to_sheet(rows.map((row) => row.map((cell) => String(cell))))
  XLSX.utils.book_append_sheet(book, sheet, sheetName)
  return new Uint8Array(XLSX.write(book, { type: 'array', bookType: 'xlsx', compression: true, bookSST: true }))
}

// Whether the program's own sheet import would take the sheet back whole:
// its rows, its file and its texts within the reader's caps.
export function sheetImportTakes(rows, bytes) {
  if (rows.length - 1 > MAX_SHEET_ROWS || bytes.length > MAX_SHEET_FILE_BYTES) return false
  return new TextEncoder().encode(JSON.stringify(rows)).length <= MAX_SHEET_TEXT_BYTES
}

const MB = 1024 * 1024

function shownNumber(n) {
  return Number(n).toLocaleString('en-US')
}

// The export's success toast; for a sheet past what the import takes back, it
// says so and names the JSON backup.
export function exportNotice(takenBack, t) {
  if (takenBack) return t('toast.exportSuccess')
  return t('toast.exportSuccessPastSheetImport', { rows: shownNumber(MAX_SHEET_ROWS), mb: MAX_SHEET_FILE_BYTES / MB })
}

// The toast for a sheet the reader refused (a SheetRefused of native/fs.js):
// which limit, in the units a user knows, and what to do.
export function sheetRefusalText({ reason, limit }, t) {
  const shown = reason === 'memory' ? limit / (1024 * MB) : reason === 'file_size' || reason === 'text' ? limit / MB : limit
  return t(`toast.sheetRefused.${reason}`, { limit: shownNumber(shown) })
}
