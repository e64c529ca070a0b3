// The four-column sheet (category, group, title, text) of the library, written
// as .xlsx and read from .xls or .xlsx with SheetJS. SheetJS is a chunk of its
// own, fetched on the first spreadsheet export or import only.

import { MAX_UNPACKED_BYTES, SheetTooLarge, checkPackage } from './sheetPackage.js'

let loading = null

export function loadXlsx() {
  loading ??= import('@e965/xlsx').catch((e) => {
    loading = null // a later attempt may fetch it again
    throw e
  })
  return loading
}

// The sheet's rows: the heading, then one row per phrase in the backup's order.
// headers: [category, group, title, text] in the interface language.
export function sheetRows(backup, headers) {
  const rows = [[...headers]]
  for (const phrase of backup.phrases) {
    const group = backup.groups.find((g) => g.id === phrase.group_id)
    const category = group ? backup.categories.find((c) => c.id === group.category_id) : undefined
    rows.push([category?.name ?? '', group?.name ?? '', phrase.title ?? '', phrase.text ?? ''])
  }
  return rows
}

// A workbook of one sheet holding the rows as text cells, as .xlsx bytes.
export async function workbookBytes(rows, sheetName) {
  const XLSX = await loadXlsx()
  const book = XLSX.utils.book_new()
  const sheet = XLSX.utils.aoa_to_sheet(rows.map((row) => row.map((cell) => String(cell))))
  XLSX.utils.book_append_sheet(book, sheet, sheetName)
  return new Uint8Array(XLSX.write(book, { type: 'array', bookType: 'xlsx' }))
}

function startsWith(bytes, signature) {
  return signature.every((b, i) => bytes[i] === b)
}

const ZIP = [0x50, 0x4b, 0x03, 0x04]
const OLE = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]

// Whether the bytes can be a workbook of the extension: an .xlsx is a ZIP
// package; an .xls is an OLE compound file, or the XML or HTML text that many
// programs save under that extension, or an .xlsx given the older name.
// SheetJS would otherwise read any text file as comma-separated values.
export function looksLikeWorkbook(bytes, path) {
  if (startsWith(bytes, ZIP)) return true
  if (!String(path).toLowerCase().endsWith('.xls')) return false
  if (startsWith(bytes, OLE)) return true
  const i = startsWith(bytes, [0xef, 0xbb, 0xbf]) ? 3 : 0
  return bytes[i] === 0x3c // "<"
}

// What a sheet may hold: its parts unpacked (and so the file itself), and its
// rows. A library sheet of the four columns stays far below both; a ZIP bomb
// (a few MB that unpack to a GB) would take gigabytes if SheetJS read it.
export { MAX_UNPACKED_BYTES, SheetMalformed, SheetTooLarge } from './sheetPackage.js'
export const MAX_SHEET_FILE_BYTES = MAX_UNPACKED_BYTES
export const MAX_SHEET_ROWS = 200000

function tooLarge() {
  return new SheetTooLarge(`The sheet is larger than ${MAX_UNPACKED_BYTES / 1024 / 1024} MB unpacked or ${MAX_SHEET_ROWS} rows`)
}

// The rows of the workbook's first sheet, each a list of cell values from the
// first column of the used range; blank rows are empty lists. A sheet past the
// caps (here and in sheetPackage.js) is refused with a SheetTooLarge before
// SheetJS unpacks it, a package that SheetJS would read otherwise than its
// directory says with a SheetMalformed.
export async function firstSheetRows(bytes, path) {
  if (!looksLikeWorkbook(bytes, path)) throw new Error('The file is not a workbook')
  if (bytes.length > MAX_SHEET_FILE_BYTES) throw tooLarge()
  if (startsWith(bytes, ZIP)) await checkPackage(bytes)
  const XLSX = await loadXlsx()
  // One row more than allowed is read, to tell a sheet at the cap from one past it.
  const book = XLSX.read(bytes, { type: 'array', sheetRows: MAX_SHEET_ROWS + 1 })
  const name = book.SheetNames[0]
  if (name === undefined) throw new Error('The workbook has no sheet')
  const sheet = book.Sheets[name]
  const range = sheet['!ref'] ? XLSX.utils.decode_range(sheet['!ref']) : null
  if (range && range.e.r - range.s.r + 1 > MAX_SHEET_ROWS) throw tooLarge()
  return XLSX.utils.sheet_to_json(sheet, { header: 1, blankrows: true })
}

// What the sheet worker answers for { bytes, path }: { rows }, or
// { tooLarge, message } for a sheet refused, for its size or otherwise.
export async function answerSheetRequest({ bytes, path }) {
  try {
    return { rows: await firstSheetRows(bytes, path) }
  } catch (error) {
    return { tooLarge: error instanceof SheetTooLarge, message: error instanceof Error ? error.message : String(error) }
  }
}
