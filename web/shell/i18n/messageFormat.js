// The translators' message compiler. The message tables use three forms only:
// plain text, named placeholders ("{name}") and plural cases split by "|"
// (the case chosen by the count, as vue-i18n chooses it). This turns such a
// text into the message function vue-i18n calls, so that the page's first
// script carries no general message compiler (its tokenizer, parser and code
// generator) and a text is made ready with one scan. A test holds every text
// of the five tables to what vue-i18n's own compiler makes of it.
const PLACEHOLDER = /\{\s*([A-Za-z_][A-Za-z0-9_]*)\s*\}/g

// The parts of one case: texts, and the names of the placeholders between them.
function partsOf(text) {
  const parts = []
  let at = 0
  for (const match of text.matchAll(PLACEHOLDER)) {
    if (match.index > at) parts.push(text.slice(at, match.index))
    parts.push({ name: match[1] })
    at = match.index + match[0].length
  }
  if (at < text.length || parts.length === 0) parts.push(text.slice(at))
  return parts
}

function caseFunction(parts) {
  if (parts.length === 1 && typeof parts[0] === 'string') {
    const [text] = parts
    return (ctx) => (ctx.type === 'text' ? text : ctx.normalize([text]))
  }
  return (ctx) => ctx.normalize(parts.map((p) => (typeof p === 'string' ? p : ctx.interpolate(ctx.named(p.name)))))
}

export function compileMessage(source) {
  if (typeof source !== 'string') return () => source
  const cases = source.includes('|') ? source.split('|').map((c) => c.trim()) : [source]
  const [one, ...more] = cases.map((c) => caseFunction(partsOf(c)))
  if (more.length === 0) return one
  const all = [one, ...more]
  return (ctx) => ctx.plural(all.map((f) => f(ctx)))
}
