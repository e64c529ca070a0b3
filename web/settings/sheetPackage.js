// The check of an .xlsx package before SheetJS reads it. The package is read
// the way SheetJS reads it (the end record it finds, the local headers it
// trusts, deflated parts inflated to their end, the data descriptors after the
// parts written as a stream), and refused when what SheetJS would unpack passes
// a cap, or when its directory, its local headers and its data descriptors
// disagree, so that no package can claim one thing here and do another there.
// The parts are inflated here in small slices and counted as they come out, so
// that a bomb is given up after the cap and never held whole.

const MB = 1024 * 1024

// What a sheet may hold unpacked, all parts together (and so the file): a
// library at the row cap with texts of a few hundred characters; SheetJS
// takes some 25 MB a MB of it in the web view.
export const MAX_UNPACKED_BYTES = 8 * MB
// A workbook holds tens of parts; SheetJS copies the rest of the file for each
// deflated part it unpacks, so many parts cost it time and memory.
export const MAX_PARTS = 500
// What SheetJS builds of the workbook, counted as it splits the parts: shared
// strings (it keeps several forms of each, so they weigh more than their
// bytes), the rows and the cells of any one part (only the first sheet is
// read, and any part can be named as it), and the sheet entries of the
// workbook. A library of MAX_SHEET_ROWS phrases, its titles and texts all
// distinct, fits under all of them; SheetJS, as the web view runs it, takes
// about 2.5 KB a shared string and 1 KB a cell, so that such a sheet stays
// under 300 MB.
export const MAX_SHEET_ROWS = 20000
export const MAX_SHARED_STRINGS = 2 * MAX_SHEET_ROWS
export const MAX_SHEET_CELLS = 5 * MAX_SHEET_ROWS
export const MAX_SHEET_ENTRIES = 256
// What SheetJS copies before it inflates (the rest of the file, once for
// each deflated part), all parts together.
export const MAX_INFLATE_INPUT_BYTES = 2 * 1024 * 1024 * 1024

// A sheet refused for its size; the view shows its own text for it.
export class SheetTooLarge extends Error {}

// A package that cannot be read as SheetJS would read it, or whose headers
// disagree: refused as no workbook.
export class SheetMalformed extends Error {}

// The deflated input fed at a time; deflate unpacks at most about 1,032 times,
// so one slice comes out as at most some 17 MB.
const INFLATE_SLICE = 16 * 1024

const END = 0x06054b50
const CENTRAL = 0x02014b50
const LOCAL = 0x04034b50
const DESCRIPTOR = 0x08074b50
// The flag of a part written as a stream: its local header may leave the sizes
// 0, and a data descriptor after the data gives them.
const STREAMED = 0x0008
const STORED = 0
const DEFLATED = 8

function u16(bytes, at) {
  return at + 1 < bytes.length ? bytes[at] | (bytes[at + 1] << 8) : NaN
}

function u32(bytes, at) {
  return at + 3 < bytes.length ? (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16)) + bytes[at + 3] * 0x1000000 : NaN
}

function malformed(what) {
  return new SheetMalformed(`The workbook package is broken: ${what}`)
}

function tooLarge(what) {
  return new SheetTooLarge(`The sheet is too large: ${what}`)
}

// SheetJS's reading of an extra field: the ZIP64 record (0x0001) gives an
// unpacked and a compressed size of 8 bytes each, whatever its length; a
// later record of a type replaces an earlier one.
function zip64Sizes(bytes, from, length) {
  const field = bytes.subarray(from, from + length)
  let sizes = null
  for (let at = 0; at <= field.length - 4;) {
    const type = u16(field, at)
    const size = u16(field, at + 2)
    if (type === 0x0001) {
      sizes = {
        unpacked: u32(field, at + 8) * 0x100000000 + u32(field, at + 4),
        compressed: u32(field, at + 16) * 0x100000000 + u32(field, at + 12),
      }
    }
    at += 4 + size
  }
  return sizes
}

function latin1(bytes) {
  let text = ''
  for (const b of bytes) text += String.fromCharCode(b)
  return text
}

// Packages that SheetJS reads as another kind of workbook than the XML one
// counted here (OpenDocument, Numbers, the binary .xlsb), by the parts it
// looks for.
function otherKind(parts) {
  const names = new Set(parts.map((p) => p.name))
  if (!names.has('[content_types].xml')) return 'no content types'
  for (const name of ['meta-inf/manifest.xml', 'objectdata.xml', 'index/document.iwa', 'xl/workbook.bin'])
    if (names.has(name)) return `a part ${name}`
  return null
}

function u64(bytes, at) {
  return u32(bytes, at + 4) * 0x100000000 + u32(bytes, at)
}

// The sizes that the data descriptor at `at` may state, as SheetJS reads it:
// its CRC, or the signature and then the CRC, followed by the compressed and
// the unpacked size of 4 bytes each; a part with a ZIP64 record may state them
// in 8 bytes each instead.
function descriptorSizes(bytes, at, zip64) {
  const sizes = at + (u32(bytes, at) === DESCRIPTOR ? 8 : 4)
  const read = [{ compressed: u32(bytes, sizes), unpacked: u32(bytes, sizes + 4) }]
  if (zip64) read.push({ compressed: u64(bytes, sizes), unpacked: u64(bytes, sizes + 8) })
  return read
}

function sameBytes(bytes, a, b, length) {
  for (let i = 0; i < length; i++) if (bytes[a + i] !== bytes[b + i]) return false
  return true
}

// The end record as SheetJS finds it: the last signature in the whole file,
// searched back from four bytes before its end.
function endRecord(bytes) {
  for (let i = bytes.length - 4; i >= 0; i--) {
    if (bytes[i] === 0x50 && bytes[i + 1] === 0x4b && bytes[i + 2] === 0x05 && bytes[i + 3] === 0x06) return i
  }
  return -1
}

// The parts that SheetJS will unpack, each with what its directory entry says
// (and, under `disagrees`, where its local header says otherwise) and where its
// data starts.
export function packageParts(bytes) {
  const end = endRecord(bytes)
  if (end < 0 || end + 22 > bytes.length || u32(bytes, end) !== END) throw malformed('no end record')
  const count = u16(bytes, end + 8)
  if (count > MAX_PARTS) throw tooLarge(`${count} parts, more than ${MAX_PARTS}`)
  const parts = []
  let at = u32(bytes, end + 16)
  for (let n = 0; n < count; n++) {
    if (!(at + 46 <= bytes.length) || u32(bytes, at) !== CENTRAL) throw malformed(`directory entry ${n + 1} is missing`)
    const nameLength = u16(bytes, at + 28)
    const extraLength = u16(bytes, at + 30)
    const commentLength = u16(bytes, at + 32)
    const name = at + 46
    if (name + nameLength + extraLength > bytes.length) throw malformed(`directory entry ${n + 1} is cut off`)
    const part = {
      name: latin1(bytes.subarray(name, name + nameLength)).toLowerCase().replace(/\\/g, '/'),
      method: u16(bytes, at + 10),
      compressed: u32(bytes, at + 20),
      unpacked: u32(bytes, at + 24),
    }
    const zip64 = zip64Sizes(bytes, name + nameLength, extraLength)
    if (zip64?.unpacked) part.unpacked = zip64.unpacked
    if (zip64?.compressed) part.compressed = zip64.compressed

    const local = u32(bytes, at + 42)
    if (!(local + 30 <= bytes.length) || u32(bytes, local) !== LOCAL) throw malformed(`part ${n + 1} has no local header`)
    const flags = u16(bytes, local + 6)
    const method = u16(bytes, local + 8)
    let compressed = u32(bytes, local + 18)
    let unpacked = u32(bytes, local + 22)
    const localNameLength = u16(bytes, local + 26)
    const localExtraLength = u16(bytes, local + 28)
    const localName = local + 30
    if (localName + localNameLength + localExtraLength > bytes.length) throw malformed(`part ${n + 1} is cut off`)
    let own = null
    if (localExtraLength) {
      own = zip64Sizes(bytes, localName + localNameLength, localExtraLength)
      if (own?.unpacked) unpacked = own.unpacked
      if (own?.compressed) compressed = own.compressed
      if (zip64?.unpacked) unpacked = zip64.unpacked
      if (zip64?.compressed) compressed = zip64.compressed
    }
    // A part written as a stream may leave its local sizes 0; SheetJS then
    // grows the unpacked part as it inflates, and takes the end of the deflate
    // stream for the end of the data. A stored part's data ends where its local
    // header says, streamed or not.
    const streamed = (flags & STREAMED) !== 0
    const localSizesAgree = streamed
      ? (unpacked === 0 || unpacked === part.unpacked) &&
        (compressed === part.compressed || (compressed === 0 && method === DEFLATED))
      : compressed === part.compressed && unpacked === part.unpacked
    // What the local header says otherwise than the directory; the package is
    // refused for it once the directory's own sizes have been looked at.
    if (localNameLength !== nameLength || !sameBytes(bytes, name, localName, nameLength))
      part.disagrees = `part ${n + 1} is named differently in its local header`
    else if (method !== part.method) part.disagrees = `part ${n + 1} has another method in its local header`
    else if (!localSizesAgree) part.disagrees = `part ${n + 1} has other sizes in its local header`
    if (method !== STORED && method !== DEFLATED) throw malformed(`part ${n + 1} uses method ${method}`)
    if (flags & 0x2041) throw malformed(`part ${n + 1} is encrypted`)
    part.data = localName + localNameLength + localExtraLength
    if (!(part.data + part.compressed <= bytes.length)) throw malformed(`part ${n + 1} runs past the end of the file`)
    if (method === STORED && part.compressed !== part.unpacked) part.disagrees ??= `stored part ${n + 1} has two sizes`
    // SheetJS reads the data descriptor where the data ends, and of sizes
    // there that are not the directory's it only warns when the descriptor has
    // a signature; here they must be the directory's. What a deflated part
    // unpacks to is counted below whatever its descriptor says.
    if (streamed && !descriptorSizes(bytes, part.data + part.compressed, zip64 || own)
      .some((d) => d.compressed === part.compressed && d.unpacked === part.unpacked))
      part.disagrees ??= `part ${n + 1} has no data descriptor with the sizes of its directory entry`
    parts.push(part)
    at = name + nameLength + extraLength + commentLength
  }
  return parts
}

// The tags of a part's unpacked bytes, fed in any slices, as the reader
// splits on them: each tag is seen with whether it closes and the part of its
// name after the last ":", in lower case (up to 9 letters; a longer name is
// none of those looked for). A part that starts with a UTF-16 byte-order mark
// is read as UTF-16, as the reader decodes it; a character past ASCII counts
// as a letter of a name.
export class TagCounter {
  // onTag(closing, name) sees every tag.
  constructor(onTag) {
    this.onTag = onTag
  }

  inName = false
  closing = false
  local = ''
  length = 0
  fed = 0 // the first two bytes, looked at for a mark
  head = 0
  utf16 = '' // 'le' or 'be' after a mark
  carry = -1 // the first byte of a UTF-16 unit

  feed(chunk) {
    let i = 0
    for (; i < chunk.length && this.fed < 2; i++) {
      this.head = (this.head << 8) | chunk[i]
      if (++this.fed < 2) continue
      if (this.head === 0xfffe) this.utf16 = 'le'
      else if (this.head === 0xfeff) this.utf16 = 'be'
      else {
        this.byte(this.head >> 8)
        this.byte(this.head & 0xff)
      }
    }
    if (this.utf16) {
      for (; i < chunk.length; i++) {
        if (this.carry < 0) {
          this.carry = chunk[i]
          continue
        }
        const unit = this.utf16 === 'le' ? this.carry | (chunk[i] << 8) : (this.carry << 8) | chunk[i]
        this.carry = -1
        this.byte(unit < 0x80 ? unit : 0x80)
      }
      return
    }
    while (i < chunk.length) {
      if (!this.inName) {
        // Only a "<" starts anything.
        i = chunk.indexOf(0x3c, i)
        if (i < 0) return
      }
      this.byte(chunk[i++])
    }
  }

  byte(c) {
    if (c === 0x3c) { // "<": a name starts, whatever came before
      if (this.inName) this.end()
      this.inName = true
      this.closing = false
      this.local = ''
      this.length = 0
      return
    }
    if (!this.inName) return
    if (c === 0x2f && this.length === 0 && !this.closing) {
      this.closing = true
      return
    }
    const nameByte = (c >= 0x61 && c <= 0x7a) || (c >= 0x41 && c <= 0x5a) || (c >= 0x30 && c <= 0x39) ||
      c === 0x5f || c === 0x2d || c === 0x2e || c === 0x3a || c >= 0x80
    if (!nameByte) {
      this.end()
      return
    }
    this.length++
    if (c === 0x3a) this.local = ''
    else if (this.local.length < 10) this.local += String.fromCharCode(c >= 0x41 && c <= 0x5a ? c + 0x20 : c)
  }

  end() {
    this.inName = false
    if (this.length > 0 && this.local.length <= 9) this.onTag(this.closing, this.local)
  }
}

// What the reader builds of an .xlsx part: shared strings (the table is split
// on every closing "si" or "sstItem", and each piece becomes a string), rows
// (a sheet is split on every closing "row"), cells (start tags "c") and the
// workbook's sheet entries (start tags "sheet").
export function packageCounts() {
  const counts = { strings: 0, rows: 0, cells: 0, sheets: 0 }
  const counter = new TagCounter((closing, name) => {
    if (closing) {
      if (name === 'si' || name === 'sstitem') counts.strings++
      else if (name === 'row') counts.rows++
    } else if (name === 'c') counts.cells++
    else if (name === 'sheet') counts.sheets++
  })
  return { counts, feed: (chunk) => counter.feed(chunk) }
}

// How many bytes a deflated part unpacks to, counted as it comes out and given
// up once past `limit`; `each` sees every piece. SheetJS inflates from the
// part's data to the end of its deflate stream: a stream cut short within its
// compressed size is refused (bytes after its end are not looked at).
async function inflatedLength(data, limit, each) {
  const stream = new DecompressionStream('deflate-raw')
  const writer = stream.writable.getWriter()
  const reader = stream.readable.getReader()
  let stopped = false
  const feeding = (async () => {
    for (let at = 0; at < data.length && !stopped; at += INFLATE_SLICE) {
      await writer.ready
      await writer.write(data.subarray(at, at + INFLATE_SLICE))
    }
    if (!stopped) await writer.close()
  })()
  feeding.catch(() => {}) // its failure is the reader's too
  let total = 0
  try {
    for (;;) {
      let piece
      try {
        piece = await reader.read()
      } catch {
        return null
      }
      if (piece.done) break
      total += piece.value.length
      if (total > limit) return total
      each(piece.value)
    }
    try {
      await feeding
    } catch {
      return null
    }
    return total
  } finally {
    stopped = true
    reader.cancel().catch(() => {})
    writer.abort().catch(() => {})
  }
}

// Refuses a ZIP package that SheetJS would unpack past the caps above, or
// whose parts cannot be read the way its directory describes them.
// `progress` is called after every MB unpacked.
export async function checkPackage(bytes, progress = () => {}) {
  if (bytes.length > MAX_UNPACKED_BYTES) throw tooLarge(`a file of ${bytes.length} bytes`)
  const parts = packageParts(bytes)
  let claimed = 0
  let copied = 0
  for (const part of parts) {
    claimed += part.unpacked
    if (part.method === DEFLATED) copied += bytes.length - part.data
  }
  if (claimed > MAX_UNPACKED_BYTES) throw tooLarge(`${claimed} bytes unpacked`)
  const disagreeing = parts.find((part) => part.disagrees)
  if (disagreeing) throw malformed(disagreeing.disagrees)
  if (copied > MAX_INFLATE_INPUT_BYTES) throw tooLarge(`${parts.length} parts in ${bytes.length} bytes`)
  if (typeof DecompressionStream !== 'function') throw malformed('this page cannot unpack it')
  const strings = { count: 0 }
  let counting = null
  let fed = 0
  const count = (chunk) => {
    if (Math.floor((fed + chunk.length) / MB) > Math.floor(fed / MB)) progress()
    fed += chunk.length
    counting.feed(chunk)
    const { counts } = counting
    if (strings.count + counts.strings > MAX_SHARED_STRINGS) throw tooLarge(`more than ${MAX_SHARED_STRINGS} shared strings`)
    if (counts.rows > MAX_SHEET_ROWS) throw tooLarge(`more than ${MAX_SHEET_ROWS} rows`)
    if (counts.cells > MAX_SHEET_CELLS) throw tooLarge(`more than ${MAX_SHEET_CELLS} cells`)
    if (counts.sheets > MAX_SHEET_ENTRIES) throw tooLarge(`more than ${MAX_SHEET_ENTRIES} sheets`)
  }
  let total = 0
  for (const [n, part] of parts.entries()) {
    const data = bytes.subarray(part.data, part.data + part.compressed)
    if (counting) strings.count += counting.counts.strings
    counting = packageCounts()
    let length
    if (part.method === STORED) {
      length = data.length
      count(data)
    } else {
      length = await inflatedLength(data, MAX_UNPACKED_BYTES - total, count)
      if (length === null) throw malformed(`part ${n + 1} does not inflate to its end`)
    }
    total += length
    if (total > MAX_UNPACKED_BYTES) throw tooLarge(`more than ${MAX_UNPACKED_BYTES} bytes unpacked`)
    if (length !== part.unpacked) throw malformed(`part ${n + 1} unpacks to ${length} bytes, not ${part.unpacked}`)
  }
  const other = otherKind(parts)
  if (other) throw malformed(`not an Office Open XML workbook (${other})`)
}
