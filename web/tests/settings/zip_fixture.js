// ZIP packages built byte by byte, so that a test can make the directory and
// the local headers say what it likes.
import { deflateRawSync } from 'node:zlib'

const encoder = new TextEncoder()

// parts: { name, content (text or bytes, as unpacked), method (8 deflate, the
// default, or 0 stored), data (the stored bytes, when not made from content),
// central and local: fields that the directory entry or the local header
// state otherwise: name, method, compressed, unpacked }.
// options: padding (zero bytes after the end record), count (the end record's
// number of entries).
export function zipPackage(parts, { padding = 0, count } = {}) {
  const chunks = []
  const directory = []
  let offset = 0
  for (const part of parts) {
    const content = typeof part.content === 'string' ? encoder.encode(part.content) : (part.content ?? new Uint8Array())
    const method = part.method ?? 8
    const data = part.data ?? (method === 8 ? new Uint8Array(deflateRawSync(content)) : content)
    const honest = { name: part.name, method, compressed: data.length, unpacked: content.length }
    const central = { ...honest, ...part.central }
    const local = { ...honest, ...part.local }
    const localName = encoder.encode(local.name)
    const centralName = encoder.encode(central.name)
    const head = new DataView(new ArrayBuffer(30))
    head.setUint32(0, 0x04034b50, true)
    head.setUint16(4, 20, true)
    head.setUint16(8, local.method, true)
    head.setUint32(18, local.compressed, true)
    head.setUint32(22, local.unpacked, true)
    head.setUint16(26, localName.length, true)
    const entry = new DataView(new ArrayBuffer(46))
    entry.setUint32(0, 0x02014b50, true)
    entry.setUint16(4, 20, true)
    entry.setUint16(6, 20, true)
    entry.setUint16(10, central.method, true)
    entry.setUint32(20, central.compressed, true)
    entry.setUint32(24, central.unpacked, true)
    entry.setUint16(28, centralName.length, true)
    entry.setUint32(42, offset, true)
    chunks.push(new Uint8Array(head.buffer), localName, data)
    directory.push(new Uint8Array(entry.buffer), centralName)
    offset += 30 + localName.length + data.length
  }
  const size = directory.reduce((n, c) => n + c.length, 0)
  const end = new DataView(new ArrayBuffer(22))
  end.setUint32(0, 0x06054b50, true)
  end.setUint16(8, count ?? parts.length, true)
  end.setUint16(10, count ?? parts.length, true)
  end.setUint32(12, size, true)
  end.setUint32(16, offset, true)
  const all = [...chunks, ...directory, new Uint8Array(end.buffer), new Uint8Array(padding)]
  const out = new Uint8Array(all.reduce((n, c) => n + c.length, 0))
  let at = 0
  for (const c of all) {
    out.set(c, at)
    at += c.length
  }
  return out
}
