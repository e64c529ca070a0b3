// The four-column sheet (category, group, title, text) of the library, written
// as .xlsx and read from .xls or .xlsx with SheetJS. SheetJS is a chunk of its
// own, fetched on the first spreadsheet export or import only.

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

// The rows of the workbook's first sheet, each a list of cell values from the
// first column of the used range; blank rows are empty lists.
export async function firstSheetRows(bytes, path) {
  if (!looksLikeWorkbook(bytes, path)) throw new Error('The file is not a workbook')
  const XLSX = await loadXlsx()
  const book = XLSX.read(bytes, { type: 'array' })
  const name = book.SheetNames[0]
  if (name === undefined) throw new Error('The workbook has no sheet')
  return XLSX.utils.sheet_to_json(book.Sheets[name], { header: 1, blankrows: true })
}
