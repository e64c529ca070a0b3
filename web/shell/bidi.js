// Text that comes from the user or from another program (a phrase, a group
// name, a window title) may hold right-to-left marks and overrides. Where such
// text stands inside one of the program's own sentences it is isolated (FSI ...
// PDI), so its direction cannot run on into the words around it; elements that
// show it alone carry dir="auto", which isolates them as well.
//
// The name loses its own embedding, override and isolate controls (LRE, RLE,
// PDF, LRO, RLO, LRI, RLI, FSI, PDI) first: a PDI of its own would close the
// isolate early, and whatever followed it would turn the sentence around.

const DIRECTION_CONTROLS = /[\u202a-\u202e\u2066-\u2069]/g

export function isolate(text) {
  return `\u2068${String(text ?? '').replace(DIRECTION_CONTROLS, '')}\u2069`
}
