// Colours that come with the data (a phrase's title colour, from the editor, a
// backup or the cloud) are drawn only when they are colours; anything else
// falls back to the default, so white text never stands on no background.

const HEX = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i

export function colorOr(value, fallback) {
  if (typeof value !== 'string') return fallback
  const text = value.trim()
  if (HEX.test(text)) return text
  if (text !== '' && globalThis.CSS?.supports?.('color', text)) return text
  return fallback
}
