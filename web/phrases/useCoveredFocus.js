// A box of the phrase list that is in the page but not to be seen (the whole
// list while the search results' layer covers it, the layer while it is out
// of the window) is neither reachable by the keyboard nor shown to screen
// readers, and it is not restyled for that: `inert` or hiding it would make
// the engine restyle every element of it, on the search and again on the
// clear. Instead the box carries aria-hidden (no style rule of the page reads
// that attribute, so its change restyles nothing), and the focus, should it
// come into the box (Tab, Shift+Tab), goes on to where it would go with the
// box absent: the next reachable element after it going forward, the one
// before it going back.
import { watch } from 'vue'

const REACHABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]',
  '[contenteditable=""]',
  '[contenteditable="true"]',
].join(',')

// Whether `el` takes the focus by Tab: not taken out of the order, and not
// inside anything hidden (display: none, visibility: hidden, hidden, inert)
// or kept from being seen (aria-hidden: the other box).
function reachable(el) {
  if (el.tabIndex < 0 || el.closest('[aria-hidden="true"]')) return false
  const view = el.ownerDocument.defaultView
  if (view.getComputedStyle(el).visibility === 'hidden') return false
  for (let node = el; node && node.nodeType === Node.ELEMENT_NODE; node = node.parentElement) {
    if (node.hidden || node.inert || view.getComputedStyle(node).display === 'none') return false
  }
  return true
}

// The element Tab (or Shift+Tab, `back`) reaches from the covered box, were
// the box not there; null when there is none.
export function pastCovered(list, back) {
  const all = [...list.ownerDocument.querySelectorAll(REACHABLE)]
  const side = back ? Node.DOCUMENT_POSITION_PRECEDING : Node.DOCUMENT_POSITION_FOLLOWING
  const candidates = all.filter((el) => !list.contains(el) && list.compareDocumentPosition(el) & side)
  if (back) candidates.reverse()
  return candidates.find(reachable) ?? null
}

// `covered`: a ref of the box's element; `covering`: a ref, true while the box
// is not to be seen; `fallback`: the element to take the focus where nothing
// else can (the search box).
export function useCoveredFocus({ covered, covering, fallback }) {
  function onFocusIn(event) {
    const list = covered.value
    if (!covering.value || !list) return
    const from = event.relatedTarget
    // Coming from after the box (Shift+Tab) goes back.
    const back = from instanceof Node && !list.contains(from) && !!(list.compareDocumentPosition(from) & Node.DOCUMENT_POSITION_FOLLOWING)
    const next = pastCovered(list, back) ?? fallback?.()
    if (next && next !== event.target) next.focus()
    else event.target.blur?.()
  }

  // A focus left inside the box when it is no longer to be seen moves out too.
  watch(covering, (on) => {
    const list = covered.value
    const active = list?.ownerDocument.activeElement
    if (on && list && active && list.contains(active)) fallback?.()?.focus()
  })

  return { onFocusIn }
}
