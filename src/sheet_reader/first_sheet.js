// The reader's own part, run after SheetJS in the reader process: the rows of
// a workbook's first sheet, the way the sheet import takes them. `progress` is
// the reader's native function that tells the program the work goes on.
//
// firstSheetRows answers the text the reader writes: a first line ("rows",
// "refused <reason> <limit>" or "error <text>"), then for "rows" the rows as
// one JSON array. warmUpReader(count) reads a sheet of its own while the
// reader waits for the file.
var warmUpReader
var firstSheetRows = (function () {
  // The columns that the import reads, from the first of the used range.
  var COLUMNS_READ = 4
  // The column of a phrase's text, among those.
  var TEXT_COLUMN = 3
  // Rows turned into lists at a time, between two reports of progress.
  var CHUNK_ROWS = 2000

  function startsWith(bytes, signature) {
    for (var i = 0; i < signature.length; i++) if (bytes[i] !== signature[i]) return false
    return true
  }
  var ZIP = [0x50, 0x4b, 0x03, 0x04]
  var OLE = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]

  // The opening of a text workbook as SheetJS sees it: decoded as UTF-8 by
  // the codepage tables (which the reader loads for every file that is no
  // package), where a byte that starts a sequence takes the next ones with it.
  function openingText(bytes, at) {
    var head = []
    for (var i = at; i < Math.min(bytes.length, at + 4100); i++) head.push(bytes[i])
    if (typeof cptable !== 'undefined') return cptable.utils.decode(65001, head)
    return String.fromCharCode.apply(null, head)
  }

  // Whether the bytes can be a workbook of the extension: an .xlsx is a ZIP
  // package, or an OLE compound file when it is encrypted; an .xls is an OLE
  // compound file, the XML or HTML text that many programs save under that
  // extension, or an .xlsx given the older name. SheetJS would otherwise read
  // any text as comma-separated values, and so it would text whose first tag
  // holds a "," or ";" before its ">".
  function looksLikeWorkbook(bytes, kind) {
    if (startsWith(bytes, ZIP) || startsWith(bytes, OLE)) return true
    if (kind !== 'xls') return false
    var at = startsWith(bytes, [0xef, 0xbb, 0xbf]) ? 3 : 0
    if (bytes[at] !== 0x3c) return false // "<"
    var opening = openingText(bytes, at).slice(0, 1024).toLowerCase().replace(/".*?"/g, '')
    var close = opening.indexOf('>') & 1023
    return close <= Math.min(opening.indexOf(',') & 1023, opening.indexOf(';') & 1023)
  }

  function isBlank(row) {
    for (var i = 0; i < row.length; i++) if (row[i] !== undefined && row[i] !== null && row[i] !== '') return false
    return true
  }

  // A cell that the import takes as holding a value: not the empty text,
  // 0 or false (a text of blanks only counts).
  function holdsValue(v) {
    return v !== undefined && v !== null && v !== '' && v !== 0 && v !== false
  }

  // How SheetJS reads the sheet: the first sheet only, its cells as an array
  // of rows, and of each cell its value (and its formula, for the texts that
  // formulas give).
  var READ_OPTIONS = {
    type: 'array', sheets: 0, dense: true, cellHTML: false, cellText: false, cellFormula: true, cellNF: false,
    cellStyles: false, cellDates: false, bookVBA: false, bookFiles: false, bookDeps: false, WTF: false,
  }

  var VALUES_ONLY = {}
  for (var option in READ_OPTIONS) VALUES_ONLY[option] = READ_OPTIONS[option]
  VALUES_ONLY.cellFormula = false

  function eachCell(sheet, visit) {
    var data = sheet['!data']
    if (data) {
      for (var r = 0; r < data.length; r++) {
        var row = data[r]
        if (row) row.forEach(function (cell, c) { if (cell) visit(cell, r, c) })
      }
      return
    }
    for (var key in sheet) {
      if (key.charAt(0) === '!') continue
      var at = XLSX.utils.decode_cell(key)
      visit(sheet[key], at.r, at.c)
    }
  }

  function cellAt(sheet, r, c) {
    var data = sheet['!data']
    if (data) return data[r] ? data[r][c] : undefined
    return sheet[XLSX.utils.encode_cell({ r: r, c: c })]
  }

  // The sheet's used range from its cells, as the programs that write sheets
  // read it: the dimension a file declares can be smaller than its cells.
  function usedRange(sheet) {
    var range = null
    eachCell(sheet, function (cell, r, c) {
      if (cell.v === undefined && cell.f === undefined) return
      if (!range) range = { s: { r: r, c: c }, e: { r: r, c: c } }
      if (r < range.s.r) range.s.r = r
      if (r > range.e.r) range.e.r = r
      if (c < range.s.c) range.s.c = c
      if (c > range.e.c) range.e.c = c
    })
    return range
  }

  // Formula cells whose text result the file does not hold: LibreOffice's
  // .xls keeps a text result as the number 0 and works the formula out again
  // when it reads the file. The formulas that build texts from cells and
  // quoted texts are worked out the same way here; any other keeps its value.
  function formulaTexts(sheet) {
    eachCell(sheet, function (cell, r, c) {
      if (typeof cell.f !== 'string' || cell.t !== 'n' || cell.v !== 0) return
      var value = evaluate(sheet, cell.f, 0)
      if (typeof value === 'string') {
        cell.t = 's'
        cell.v = value
      }
    })
  }

  var TEXT_FUNCTIONS = {
    CONCATENATE: function (a) { return a.map(text).join('') },
    CONCAT: function (a) { return a.map(text).join('') },
    UPPER: function (a) { return a.length === 1 ? text(a[0]).toUpperCase() : undefined },
    LOWER: function (a) { return a.length === 1 ? text(a[0]).toLowerCase() : undefined },
    TRIM: function (a) { return a.length === 1 ? text(a[0]).replace(/ +/g, ' ').replace(/^ | $/g, '') : undefined },
  }

  function text(v) {
    if (v === true) return 'TRUE'
    if (v === false) return 'FALSE'
    return v === undefined || v === null ? '' : String(v)
  }

  // The value of a formula of references, quoted texts, numbers, "&" and the
  // text functions above; undefined for anything else.
  function evaluate(sheet, formula, depth) {
    if (depth > 16) return undefined
    var tokens = formula.match(/"(?:[^"]|"")*"|\$?[A-Za-z]{1,3}\$?\d+|[A-Za-z][A-Za-z0-9.]*(?=\()|\d+(?:\.\d+)?|[&(),]|\s+|./g)
    if (!tokens) return undefined
    tokens = tokens.filter(function (t) { return !/^\s+$/.test(t) })
    var at = 0
    function value(cell) {
      if (!cell) return ''
      if (typeof cell.f === 'string' && cell.t === 'n' && cell.v === 0) {
        var inner = evaluate(sheet, cell.f, depth + 1)
        if (typeof inner === 'string') return inner
      }
      return cell.v === undefined ? '' : cell.v
    }
    function operand() {
      var t = tokens[at++]
      if (t === undefined) return undefined
      if (t.charAt(0) === '"') return t.slice(1, -1).replace(/""/g, '"')
      if (/^\d/.test(t)) return Number(t)
      if (t === '(') {
        var inside = concat()
        return tokens[at++] === ')' ? inside : undefined
      }
      if (/^\$?[A-Za-z]{1,3}\$?\d+$/.test(t) && tokens[at] !== '(') {
        var ref = XLSX.utils.decode_cell(t.replace(/\$/g, '').toUpperCase())
        return value(cellAt(sheet, ref.r, ref.c))
      }
      var fn = TEXT_FUNCTIONS[t.toUpperCase()]
      if (!fn || tokens[at++] !== '(') return undefined
      var args = []
      if (tokens[at] === ')') at++
      else {
        for (;;) {
          var arg = concat()
          if (arg === undefined) return undefined
          args.push(arg)
          var sep = tokens[at++]
          if (sep === ')') break
          if (sep !== ',') return undefined
        }
      }
      return fn(args)
    }
    function concat() {
      var left = operand()
      while (left !== undefined && tokens[at] === '&') {
        at++
        var right = operand()
        left = right === undefined ? undefined : text(left) + text(right)
      }
      return left
    }
    var result = concat()
    return at === tokens.length ? result : undefined
  }

  function isProtected(error) {
    var message = String((error && error.message) || error)
    return /password-protected|ECMA-376 Encrypted/.test(message)
  }

  function firstSheetRows(bytes, kind, maxRows) {
    if (!looksLikeWorkbook(bytes, kind)) return 'error The file is not a workbook'
    progress()
    var book
    try {
      book = XLSX.read(bytes, READ_OPTIONS)
    } catch (e) {
      if (isProtected(e)) return 'refused protected 0'
      // A formula SheetJS cannot write out as text fails the whole read; the
      // values alone are read then, as before formulas were looked at.
      progress()
      book = XLSX.read(bytes, VALUES_ONLY)
    }
    progress()
    var name = book.SheetNames[0]
    var sheet = name === undefined ? undefined : book.Sheets[name]
    if (!sheet) return 'error The workbook has no sheet'
    var range = usedRange(sheet)
    if (!range) return 'rows\n[]'
    formulaTexts(sheet)
    progress()
    // Cells to the right of the four are never looked at; a cell far out would
    // have every row turned into a list that long.
    var last = range.s.c + COLUMNS_READ - 1
    // The rows from the first of the used range, wherever it starts; the
    // first is the heading. The cap counts phrase rows (rows with a text):
    // blank rows, notes in other columns and stray cells far down never count.
    // Blank rows at the end are left out.
    var rows = []
    var used = 0
    var phrases = 0
    for (var from = range.s.r; from <= range.e.r; from += CHUNK_ROWS) {
      var to = Math.min(range.e.r, from + CHUNK_ROWS - 1)
      var chunk = XLSX.utils.sheet_to_json(sheet, {
        header: 1, blankrows: true, raw: true, range: { s: { r: from, c: range.s.c }, e: { r: to, c: last } },
      })
      for (var i = 0; i < chunk.length; i++) {
        var row = chunk[i]
        rows.push(row)
        if (isBlank(row)) continue
        used = rows.length
        if (rows.length > 1 && holdsValue(row[TEXT_COLUMN])) phrases++
      }
      if (phrases > maxRows) return 'refused rows ' + maxRows
      progress()
    }
    rows.length = used
    return 'rows\n' + JSON.stringify(rows)
  }

  // What the reader does while it waits for its file: a sheet of `count` rows
  // like the program's own export, read as a file is, so that the engine has
  // compiled the code that reads a package by the time the file comes. What
  // it reads is dropped.
  warmUpReader = function (count) {
    var rows = [['Category', 'Group', 'Title', 'Text']]
    for (var i = 0; i < count; i++) {
      rows.push(['Category ' + (i % 4), 'Group ' + (i % 20), i % 3 ? 'Title ' + i : '',
        'Reply number ' + i + ': thanks for waiting, your order ships today'])
    }
    var book = XLSX.utils.book_new()
    XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet(rows), 'Phrases')
    var bytes = XLSX.write(book, { type: 'array', bookType: 'xlsx', compression: true, bookSST: true })
    firstSheetRows(new Uint8Array(bytes), 'xlsx', count)
  }

  return firstSheetRows
})()
