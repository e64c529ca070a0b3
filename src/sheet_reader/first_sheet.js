// The reader's own part, run after SheetJS in the reader process: the rows of
// a workbook's first sheet, the way the sheet import takes them. `progress` is
// the reader's native function that tells the program the work goes on.
//
// firstSheetRows answers the text the reader writes: a first line ("rows",
// "refused <reason> <limit>" or "error <text>"), then for "rows" the rows as
// one JSON array.
var firstSheetRows = (function () {
  // The columns that the import reads, from the first of the used range.
  var COLUMNS_READ = 4
  // Rows turned into lists at a time, between two reports of progress.
  var CHUNK_ROWS = 2000

  function startsWith(bytes, signature) {
    for (var i = 0; i < signature.length; i++) if (bytes[i] !== signature[i]) return false
    return true
  }
  var ZIP = [0x50, 0x4b, 0x03, 0x04]
  var OLE = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]

  // Whether the bytes can be a workbook of the extension: an .xlsx is a ZIP
  // package; an .xls is an OLE compound file, the XML or HTML text that many
  // programs save under that extension, or an .xlsx given the older name.
  // SheetJS would otherwise read any text as comma-separated values, and so
  // it would text whose first tag holds a "," or ";" before its ">".
  function looksLikeWorkbook(bytes, kind) {
    if (startsWith(bytes, ZIP)) return true
    if (kind !== 'xls') return false
    if (startsWith(bytes, OLE)) return true
    var at = startsWith(bytes, [0xef, 0xbb, 0xbf]) ? 3 : 0
    if (bytes[at] !== 0x3c) return false // "<"
    var opening = ''
    for (var i = at; i < Math.min(bytes.length, at + 1024); i++) opening += String.fromCharCode(bytes[i])
    opening = opening.toLowerCase().replace(/".*?"/g, '')
    var close = opening.indexOf('>') & 1023
    return close <= Math.min(opening.indexOf(',') & 1023, opening.indexOf(';') & 1023)
  }

  function isBlank(row) {
    for (var i = 0; i < row.length; i++) if (row[i] !== undefined && row[i] !== null && row[i] !== '') return false
    return true
  }

  // How SheetJS reads the sheet: the first sheet only, its cells as an array
  // of rows, and of each cell only its value.
  var READ_OPTIONS = {
    type: 'array', sheets: 0, dense: true, cellHTML: false, cellText: false, cellFormula: false, cellNF: false,
    cellStyles: false, cellDates: false, bookVBA: false, bookFiles: false, bookDeps: false, WTF: false,
  }

  return function (bytes, kind, maxRows) {
    if (!looksLikeWorkbook(bytes, kind)) return 'error The file is not a workbook'
    progress()
    var book = XLSX.read(bytes, READ_OPTIONS)
    progress()
    var name = book.SheetNames[0]
    var sheet = name === undefined ? undefined : book.Sheets[name]
    if (!sheet) return 'error The workbook has no sheet'
    var ref = sheet['!ref']
    if (!ref) return 'rows\n[]'
    var range = XLSX.utils.decode_range(ref)
    // Cells to the right of the four are never looked at; a cell far out would
    // have every row turned into a list that long.
    var last = Math.min(range.e.c, range.s.c + COLUMNS_READ - 1)
    // The rows from the first of the used range, wherever it starts; the
    // first is the heading, so maxRows data rows make maxRows + 1 in all.
    // Blank rows at the end do not count.
    var rows = []
    var used = 0
    for (var from = range.s.r; from <= range.e.r; from += CHUNK_ROWS) {
      var to = Math.min(range.e.r, from + CHUNK_ROWS - 1)
      var chunk = XLSX.utils.sheet_to_json(sheet, {
        header: 1, blankrows: true, raw: true, range: { s: { r: from, c: range.s.c }, e: { r: to, c: last } },
      })
      for (var i = 0; i < chunk.length; i++) {
        rows.push(chunk[i])
        if (!isBlank(chunk[i])) used = rows.length
      }
      if (used > maxRows + 1) return 'refused rows ' + maxRows
      progress()
    }
    rows.length = used
    return 'rows\n' + JSON.stringify(rows)
  }
})()
