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

// What a sheet may hold: its parts unpacked, and its rows. A library sheet of
// the four columns stays far below both; a ZIP bomb (a few MB that unpack to a
// GB) would freeze the window and take gigabytes if SheetJS read it.
export const MAX_UNPACKED_BYTES = 64 * 1024 * 1024
export const MAX_SHEET_ROWS = 200000

// A sheet refused for its size; the view shows its own text for it.
export class SheetTooLarge extends Error {}

function tooLarge() {
  return new SheetTooLarge(`The sheet is larger than ${MAX_UNPACKED_BYTES / 1024 / 1024} MB unpacked or ${MAX_SHEET_ROWS} rows`)
}

function u16(bytes, at) {
  return bytes[at] | (bytes[at + 1] << 8)
}

function u32(bytes, at) {
  return (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16)) + bytes[at + 3] * 0x1000000
}

function u64(bytes, at) {
  return u32(bytes, at) + u32(bytes, at + 4) * 0x100000000
}

// The ZIP package's parts as its central directory lists them: method,
// compressed and unpacked size, where the data starts. null when the package
// has no readable directory (SheetJS then refuses it itself).
function zipEntries(bytes) {
  let end = -1
  for (let i = bytes.length - 22; i >= Math.max(0, bytes.length - 22 - 0xffff); i--) {
    if (u32(bytes, i) === 0x06054b50) {
      end = i
      break
    }
  }
  if (end < 0) return null
  const entries = []
  let at = u32(bytes, end + 16)
  const count = u16(bytes, end + 10)
  for (let n = 0; n < count && n < 0xffff; n++) {
    if (at + 46 > bytes.length || u32(bytes, at) !== 0x02014b50) return entries
    const nameLength = u16(bytes, at + 28)
    const extraLength = u16(bytes, at + 30)
    const entry = {
      method: u16(bytes, at + 10),
      compressed: u32(bytes, at + 20),
      unpacked: u32(bytes, at + 24),
      local: u32(bytes, at + 42),
    }
    // Sizes that do not fit 32 bits stand in the ZIP64 extra field, in order.
    for (let x = at + 46 + nameLength; x + 4 <= at + 46 + nameLength + extraLength;) {
      const id = u16(bytes, x)
      const size = u16(bytes, x + 2)
      if (id === 0x0001) {
        let field = x + 4
        if (entry.unpacked === 0xffffffff) { entry.unpacked = u64(bytes, field); field += 8 }
        if (entry.compressed === 0xffffffff) { entry.compressed = u64(bytes, field); field += 8 }
        if (entry.local === 0xffffffff) entry.local = u64(bytes, field)
      }
      x += 4 + size
    }
    entries.push(entry)
    at += 46 + nameLength + extraLength + u16(bytes, at + 32)
  }
  return entries
}

// How many bytes a deflated part unpacks to, counted as it unpacks and given
// up once past `limit`, whatever its directory claims.
async function inflatedSize(data, limit) {
  const source = new ReadableStream({
    start(controller) {
      controller.enqueue(data)
      controller.close()
    },
  })
  const reader = source.pipeThrough(new DecompressionStream('deflate-raw')).getReader()
  let total = 0
  try {
    for (;;) {
      const { done, value } = await reader.read()
      if (done) return total
      total += value.length
      if (total > limit) return total
    }
  } catch {
    return total // a broken part: SheetJS refuses it itself
  } finally {
    reader.cancel().catch(() => {})
  }
}

// Refuses a package whose parts unpack past the cap, by their directory's
// sizes and, where the page can unpack, by what they really unpack to.
export async function checkPackageSize(bytes) {
  if (bytes.length > MAX_UNPACKED_BYTES) throw tooLarge()
  if (!startsWith(bytes, ZIP)) return
  const entries = zipEntries(bytes)
  if (!entries) return
  let total = 0
  for (const entry of entries) total += entry.unpacked
  if (total > MAX_UNPACKED_BYTES) throw tooLarge()
  if (typeof DecompressionStream !== 'function') return
  total = 0
  for (const entry of entries) {
    if (entry.local + 30 > bytes.length || u32(bytes, entry.local) !== 0x04034b50) continue
    const start = entry.local + 30 + u16(bytes, entry.local + 26) + u16(bytes, entry.local + 28)
    const data = bytes.subarray(start, Math.min(bytes.length, start + entry.compressed))
    total += entry.method === 8 ? await inflatedSize(data, MAX_UNPACKED_BYTES - total) : data.length
    if (total > MAX_UNPACKED_BYTES) throw tooLarge()
  }
}

// The rows of the workbook's first sheet, each a list of cell values from the
// first column of the used range; blank rows are empty lists. A sheet past the
// caps above is refused with a SheetTooLarge before SheetJS unpacks it.
export async function firstSheetRows(bytes, path) {
  if (!looksLikeWorkbook(bytes, path)) throw new Error('The file is not a workbook')
  await checkPackageSize(bytes)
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
