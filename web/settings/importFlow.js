// The import of one chosen file into the library: a JSON backup or a sheet,
// read, checked and merged. Fetched with the first import; the import store
// runs it and keeps its state.
import { FileTooLarge, SheetRefused, openBackup, readSheetRows } from '../native/fs.js'
import { completionNotice, importKindOf, importProblemResult, importSheetRows, mergeImportSource } from './backup.js'
import { sheetRefusalText } from './spreadsheet.js'

export { IMPORT_FILTERS, importKindOf } from './backup.js'

// The largest JSON backup the import reads: ten thousand phrases take a few
// megabytes, the largest libraries kept by users about 50.
export const MAX_BACKUP_FILE_BYTES = 64 * 1024 * 1024

function errorText(e) {
  return e instanceof Error ? e.message : String(e)
}

// ctx: { store, t, notify, progress, placed } as the merge takes them, and
// phase(now): what the import does meanwhile ("readingBackup" or
// "readingSheet" while the file is read, else null).
async function importJsonFile(path, ctx) {
  const { t, notify } = ctx
  let backup
  try {
    // Read, parsed and checked by the native side, which hands over the
    // categories and groups and then the phrases a batch at a time: the page
    // never holds the whole file. A backup past the cap is refused before it
    // is read. A large one takes a while to read: the progress says so.
    ctx.phase?.('readingBackup')
    try {
      backup = await openBackup(path, { maxBytes: MAX_BACKUP_FILE_BYTES })
    } finally {
      ctx.phase?.(null)
    }
    const { valid, message } = importProblemResult(backup.problem, t)
    if (!valid) throw new Error(`JSON格式验证失败：${message}`)
    // The merge adds its rows in batches, then brings the lists up to date
    // and registers the phrase hotkeys once for the whole file.
    const result = await mergeImportSource(backup, ctx)
    console.log('JSON import finished:', result)
    return completionNotice(result, t)
  } catch (error) {
    if (error instanceof FileTooLarge) {
      console.error('Import failed:', errorText(error))
      return { message: t('toast.jsonTooLarge'), type: 'error' }
    }
    notify(t('toast.jsonImportFailed'), 'error')
    throw error
  } finally {
    backup?.close().catch((e) => console.error('Failed to let the backup go:', errorText(e)))
  }
}

async function importExcelFile(path, ctx) {
  const { t, notify } = ctx
  let rows
  try {
    // Read by a process of the program's own, which no file can take the
    // window down with; only the rows come back. The progress says so
    // meanwhile: a large sheet takes a while.
    ctx.phase?.('readingSheet')
    rows = await readSheetRows(path)
  } catch (error) {
    if (error instanceof SheetRefused) {
      // Said in its own words: which limit, or that the file is locked, and
      // what to do. A locked file is one that could not be parsed, told so
      // first as any such file is.
      console.error('Import failed:', errorText(error))
      if (error.reason === 'protected') notify(t('toast.excelParseFailed'), 'error')
      return { message: sheetRefusalText(error, t), type: 'error' }
    }
    notify(t('toast.excelParseFailed'), 'error')
    throw error
  } finally {
    ctx.phase?.(null)
  }
  const result = await importSheetRows(rows, ctx)
  if (result === null) return null
  console.log('Sheet import finished:', result)
  return completionNotice(result, t, { successWhenNothingFailed: false })
}

// Imports the file at `path`; answers the notice of its end (null when the
// importer has already said all), or rejects after telling why in `notify`
// where a failure has words of its own.
export async function importFile(path, ctx) {
  const kind = importKindOf(path)
  if (kind === 'json') return importJsonFile(path, ctx)
  if (kind === 'excel') return importExcelFile(path, ctx)
  return { message: ctx.t('toast.fileFormatNotSupported'), type: 'error' }
}
