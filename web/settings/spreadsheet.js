// The four-column sheet (category, group, title, text) of the library, written
// as .xlsx and read from .xls or .xlsx with SheetJS. SheetJS is a chunk of its
// own, fetched on the first spreadsheet export or import only.

import {
  MAX_SHEET_CELLS, MAX_SHEET_ENTRIES, MAX_SHEET_ROWS, MAX_UNPACKED_BYTES, SheetMalformed, SheetTooLarge, TagCounter, checkPackage,
} from './sheetPackage.js'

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

// What a sheet may hold: its parts unpacked (and so the file itself), and
// what SheetJS builds of it (sheetPackage.js). A library sheet of the four
// columns stays below all of them; a ZIP bomb (a few MB that unpack to a GB)
// would take gigabytes if SheetJS read it.
export { MAX_SHEET_ROWS, MAX_UNPACKED_BYTES, SheetMalformed, SheetTooLarge } from './sheetPackage.js'
export const MAX_SHEET_FILE_BYTES = MAX_UNPACKED_BYTES
// An .xls that is text (an HTML table, or the XML of Excel 2003) costs SheetJS
// far more per byte than a package: it copies and decodes the whole text
// several times over, some 80 MB a MB in the web view.
export const MAX_TEXT_SHEET_BYTES = 2 * 1024 * 1024
// Cells that span others (HTML rowspan and colspan): SheetJS looks through
// all spans seen so far for every cell.
export const MAX_TEXT_SPANS = 100

function tooLarge(what = `larger than ${MAX_UNPACKED_BYTES / 1024 / 1024} MB unpacked or ${MAX_SHEET_ROWS} rows`) {
  return new SheetTooLarge(`The sheet is ${what}`)
}

// What SheetJS would build of an .xls that is text, counted as it splits the
// text: rows (HTML start tags whose name begins "tr", XML "Row") and cells
// (closing "td" and "th", XML "Cell"), in every table or sheet of the file
// (SheetJS reads them all), the tables and sheets, and the cells that span
// others. Text whose first tag holds a "," or ";" before its ">" would be read
// as comma-separated values, and is refused.
export function checkTextSheet(bytes) {
  if (bytes.length > MAX_TEXT_SHEET_BYTES) throw tooLarge(`a text file of more than ${MAX_TEXT_SHEET_BYTES / 1024 / 1024} MB`)
  for (const decoding of ['utf-8', 'latin1']) {
    // SheetJS's own test, on the first 1,024 characters.
    const opening = new TextDecoder(decoding).decode(bytes.subarray(0, 4096)).slice(0, 1024).toLowerCase().replace(/".*?"/g, '')
    if ((opening.indexOf('>') & 1023) > Math.min(opening.indexOf(',') & 1023, opening.indexOf(';') & 1023))
      throw new SheetMalformed('The sheet is text that is no table')
  }
  let rows = 0
  let cells = 0
  let sheets = 0
  new TagCounter((closing, name) => {
    if (closing) {
      if (name === 'td' || name === 'th') cells++
    } else if (name.startsWith('tr') || name === 'row') rows++
    else if (name === 'cell') cells++
    else if (name === 'table' || name === 'worksheet') sheets++
  }).feed(bytes)
  if (sheets > MAX_SHEET_ENTRIES) throw tooLarge(`more than ${MAX_SHEET_ENTRIES} tables`)
  if (rows > MAX_SHEET_ROWS) throw tooLarge(`more than ${MAX_SHEET_ROWS} rows`)
  // An HTML row is split on its closing tags: one piece more than them.
  if (cells + rows > MAX_SHEET_CELLS) throw tooLarge(`more than ${MAX_SHEET_CELLS} cells`)
  if (spans(bytes) > MAX_TEXT_SPANS) throw tooLarge(`more than ${MAX_TEXT_SPANS} cells spanning others`)
}

// How often "rowspan" or "colspan" stands in the bytes, in any case.
function spans(bytes) {
  let count = 0
  for (let at = 6; at < bytes.length; at++) {
    if ((bytes[at] | 0x20) !== 0x6e) continue // "n"
    let word = ''
    for (let i = at - 6; i <= at; i++) word += String.fromCharCode(bytes[i] | 0x20)
    if (word === 'rowspan' || word === 'colspan') count++
  }
  return count
}

// How SheetJS reads the sheet: the first sheet only, one row more than
// allowed (to tell a sheet at the cap from one past it), its cells as an
// array of rows, and of each cell only its value.
const READ_OPTIONS = {
  type: 'array', sheets: 0, sheetRows: MAX_SHEET_ROWS + 1, dense: true,
  cellHTML: false, cellText: false, cellFormula: false, cellNF: false, cellStyles: false,
}
// The columns that the import reads, from the first of the used range.
const COLUMNS_READ = 4

// The rows of the workbook's first sheet, each a list of the values of its
// first four cells from the first column of the used range (all that the
// import reads); blank rows are empty lists. A sheet past the caps (here and
// in sheetPackage.js) is refused with a SheetTooLarge before SheetJS reads it,
// a package that SheetJS would read otherwise than its directory says with a
// SheetMalformed. `progress` is called as the work goes on.
export async function firstSheetRows(bytes, path, progress = () => {}) {
  if (!looksLikeWorkbook(bytes, path)) throw new Error('The file is not a workbook')
  if (bytes.length > MAX_SHEET_FILE_BYTES) throw tooLarge()
  if (startsWith(bytes, ZIP)) await checkPackage(bytes, progress)
  else if (!startsWith(bytes, OLE)) checkTextSheet(bytes)
  const XLSX = await loadXlsx()
  progress()
  const book = XLSX.read(bytes, READ_OPTIONS)
  progress()
  const name = book.SheetNames[0]
  if (name === undefined) throw new Error('The workbook has no sheet')
  const sheet = book.Sheets[name]
  if (!sheet) throw new Error('The workbook has no sheet')
  const range = sheet['!ref'] ? XLSX.utils.decode_range(sheet['!ref']) : null
  if (!range) return []
  if (range.e.r - range.s.r + 1 > MAX_SHEET_ROWS) throw tooLarge()
  // Cells to the right of the four are never looked at; a cell far out would
  // have every row turned into a list that long.
  range.e.c = Math.min(range.e.c, range.s.c + COLUMNS_READ - 1)
  sheet['!ref'] = XLSX.utils.encode_range(range)
  return XLSX.utils.sheet_to_json(sheet, { header: 1, blankrows: true })
}

// What the sheet worker answers for { bytes, path }: { rows }, or
// { tooLarge, message } for a sheet refused, for its size or otherwise.
// `progress` is called as the work goes on.
export async function answerSheetRequest({ bytes, path }, progress) {
  try {
    return { rows: await firstSheetRows(bytes, path, progress) }
  } catch (error) {
    return { tooLarge: error instanceof SheetTooLarge, message: error instanceof Error ? error.message : String(error) }
  }
}
