// Text that comes from the user or from another program (a phrase, a group
// name, a window title) may hold right-to-left marks and overrides. Where such
// text stands inside one of the program's own sentences it is isolated (FSI ...
// PDI), so its direction cannot run on into the words around it; elements that
// show it alone carry dir="auto", which isolates them as well.

export function isolate(text) {
  return `\u2068${text ?? ''}\u2069`
}
