// Writes the sheets of the round trip as the program's export writes them
// (web/settings/spreadsheet.js): node make_export_sheets.mjs OUT_DIR
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { sheetRows, workbookBytes } from '../../web/settings/spreadsheet.js'

const out = process.argv[2]
mkdirSync(out, { recursive: true })

let seed = 42
function random() {
  seed = (seed * 1103515245 + 12345) % 2147483648
  return seed / 2147483648
}
const chinese = (n) => Array.from({ length: n }, () => String.fromCharCode(0x4e00 + Math.floor(random() * 0x51a6))).join('')

function library(count, text, title) {
  const categories = Array.from({ length: 4 }, (_, i) => ({ id: `c${i}`, name: `Category ${i}` }))
  const groups = Array.from({ length: 20 }, (_, i) => ({ id: `g${i}`, name: `Group ${i}`, category_id: `c${i % 4}` }))
  const phrases = Array.from({ length: count }, (_, i) => ({ group_id: `g${i % 20}`, text: text(i), title: title(i) }))
  return { categories, groups, phrases }
}

const sheets = {
  'short-20000': library(20000, (i) => `Reply ${i}: your order ships today`, (i) => (i % 3 ? `Title ${i}` : null)),
  'chinese-300-8000': library(8000, () => chinese(300), (i) => `标题 ${i}`),
  'chinese-300-20000': library(20000, () => chinese(300), (i) => `标题 ${i}`),
}
for (const [name, backup] of Object.entries(sheets)) {
  const bytes = await workbookBytes(sheetRows(backup, ['Category', 'Group', 'Title', 'Text']), 'Phrases Data')
  writeFileSync(join(out, `${name}.xlsx`), bytes)
  console.log(`${name}.xlsx: ${(bytes.length / 1024 / 1024).toFixed(2)} MB`)
}
