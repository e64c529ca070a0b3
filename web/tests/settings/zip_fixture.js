// ZIP packages built byte by byte, so that a test can make the directory and
// the local headers say what it likes.
import { deflateRawSync, inflateRawSync } from 'node:zlib'

const encoder = new TextEncoder()

// A part written as a stream, as streaming writers do: flag bit 3, the local
// header's sizes 0 (a ZIP64 part: a ZIP64 record of zeros in the local header)
// and a data descriptor after the data, with its signature or without, and its
// sizes in 4 bytes each (8 for a ZIP64 part).
function descriptor({ signature = true, zip64 = false, crc, compressed, unpacked }) {
  const sizes = zip64 ? 16 : 8
  const out = new DataView(new ArrayBuffer((signature ? 8 : 4) + sizes))
  let at = 0
  if (signature) out.setUint32((at += 4) - 4, 0x08074b50, true)
  out.setUint32((at += 4) - 4, crc, true)
  if (zip64) {
    out.setBigUint64(at, BigInt(compressed), true)
    out.setBigUint64(at + 8, BigInt(unpacked), true)
  } else {
    out.setUint32(at, compressed, true)
    out.setUint32(at + 4, unpacked, true)
  }
  return new Uint8Array(out.buffer)
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
  return c >>> 0
})

function crc32(bytes) {
  let c = 0xffffffff
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8)
  return (c ^ 0xffffffff) >>> 0
}

// parts: { name, content (text or bytes, as unpacked), method (8 deflate, the
// default, or 0 stored), data (the stored bytes, when not made from content),
// streamed (written as a stream: true, or { signature, zip64, descriptor:
// false for none } and the sizes that its data descriptor states otherwise:
// compressed, unpacked), central
// and local: fields that the directory entry or the local header state
// otherwise: name, method, compressed, unpacked }.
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
    const crc = part.data ? 0 : crc32(content)
    const honest = { name: part.name, method, compressed: data.length, unpacked: content.length }
    const streamed = part.streamed && { ...(part.streamed === true ? {} : part.streamed) }
    const central = { ...honest, ...part.central }
    const local = { ...honest, ...(streamed && { compressed: 0, unpacked: 0 }), ...part.local }
    const localName = encoder.encode(local.name)
    const centralName = encoder.encode(central.name)
    const extra = new Uint8Array(streamed?.zip64 ? 20 : 0)
    if (extra.length) extra.set([0x01, 0x00, 16, 0x00])
    const trailer = streamed && streamed.descriptor !== false ? descriptor({ crc, ...honest, ...streamed }) : new Uint8Array()
    const flags = streamed ? 0x0008 : 0
    const head = new DataView(new ArrayBuffer(30))
    head.setUint32(0, 0x04034b50, true)
    head.setUint16(4, 20, true)
    head.setUint16(6, flags, true)
    head.setUint16(8, local.method, true)
    if (!streamed) head.setUint32(14, crc, true)
    head.setUint32(18, local.compressed, true)
    head.setUint32(22, local.unpacked, true)
    head.setUint16(26, localName.length, true)
    head.setUint16(28, extra.length, true)
    const entry = new DataView(new ArrayBuffer(46))
    entry.setUint32(0, 0x02014b50, true)
    entry.setUint16(4, 20, true)
    entry.setUint16(6, 20, true)
    entry.setUint16(8, flags, true)
    entry.setUint16(10, central.method, true)
    entry.setUint32(16, crc, true)
    entry.setUint32(20, central.compressed, true)
    entry.setUint32(24, central.unpacked, true)
    entry.setUint16(28, centralName.length, true)
    entry.setUint32(42, offset, true)
    chunks.push(new Uint8Array(head.buffer), localName, extra, data, trailer)
    directory.push(new Uint8Array(entry.buffer), centralName)
    offset += 30 + localName.length + extra.length + data.length + trailer.length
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

// The parts of a package (as SheetJS writes them: no data descriptors, no
// extra fields), each { name, content } unpacked, in the directory's order.
export function zipContents(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength)
  let end = bytes.length - 22
  while (view.getUint32(end, true) !== 0x06054b50) end--
  const parts = []
  for (let n = 0, at = view.getUint32(end + 16, true); n < view.getUint16(end + 8, true); n++) {
    const nameLength = view.getUint16(at + 28, true)
    const name = new TextDecoder().decode(bytes.subarray(at + 46, at + 46 + nameLength))
    const local = view.getUint32(at + 42, true)
    const data = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true)
    const stored = bytes.subarray(data, data + view.getUint32(at + 20, true))
    parts.push({ name, content: view.getUint16(at + 10, true) === 8 ? new Uint8Array(inflateRawSync(stored)) : stored })
    at += 46 + nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true)
  }
  return parts
}
