// Large libraries: only the cards in and near the visible part of the list are
// drawn; every other card keeps its place as an empty block of its expected
// height, so the order, the scroll height and the drag lists stay those of the
// whole library. Small libraries draw every card. At start, the first frame
// draws only the first cards, as many as fill the window, and blocks for the
// rest, without measuring anything; the others (or, in a large library, the
// cards near view) follow right after it, so the first screen shows sooner.
// A card's expected height is the one its kind is drawn at, and once a card
// has been drawn, its measured height; so a block swapped for its cards, or
// back, keeps its height, and where a block's height does change above the
// visible part (a card whose chips wrap, not drawn yet), the list is scrolled
// by that change, so that nothing in view moves.
import { computed, nextTick, onMounted, onUnmounted, ref, shallowRef, toValue, watch } from 'vue'
import { parseAttachments, stripAttachments } from '../shell/attachments.js'

// Up to this many phrases on the list every card is drawn.
export const DRAW_ALL_UP_TO = 80
// Cards this far above and below the visible part are drawn as well.
const MARGIN_PX = 900
// The gap between two cards of a list.
const GAP_PX = 4
// Cards outside the drawn part are stood in for by one block per this many.
export const CHUNK = 50
// The cards drawn in the first frame: at least this many, and more than the
// window's height holds (a card and its gap take 50 px or more), so that the
// first frame fills the list in a window of any height.
export const FIRST_FRAME_CARDS = 16

// The parts of a drawn card (PhraseCard), in px: its border and padding
// above and below; the least height of its row, that of the translate and
// send buttons (the row keeps it also where they are hidden); the badge row
// with its gap below, with a title badge alone or with the hotkey badge,
// whose border makes it 2 px taller; the text line, which is empty and takes
// no height when the text holds only attachments; the attachment chips, one
// row of them, with their gap above.
const CARD_FRAME_PX = 18
const CARD_ROW_PX = 28
const TITLE_ROW_PX = 24
const HOTKEY_ROW_PX = 26
const TEXT_LINE_PX = 20
const CHIP_ROW_PX = 32
const SMALLEST_CARD_PX = CARD_ROW_PX + CARD_FRAME_PX

function firstFrameBudget() {
  return Math.max(FIRST_FRAME_CARDS, Math.ceil((window.innerHeight || 0) / (SMALLEST_CARD_PX + GAP_PX)))
}

// The height a card is drawn at: its badge row when it has a title or a
// hotkey, its text line unless the text is only attachments, its chip row
// when it has attachments. Chips that wrap onto more rows (long file names,
// many files) are known only once the card is drawn.
export function estimateCardHeight(phrase) {
  const text = String(phrase.text ?? '')
  const attached = text.includes('file://') && parseAttachments(text).length > 0
  let content = 0
  if (phrase.hotkey) content += HOTKEY_ROW_PX
  else if (phrase.title) content += TITLE_ROW_PX
  if ((attached ? stripAttachments(text) : text.trim()) !== '') content += TEXT_LINE_PX
  if (attached) content += CHIP_ROW_PX
  return Math.max(content, CARD_ROW_PX) + CARD_FRAME_PX
}

// Top offsets of the cards of a list: offsets[i] is where card i starts,
// offsets[n] where the list ends. `heightOf` gives a card's height.
export function cardOffsets(phrases, heightOf = estimateCardHeight) {
  const offsets = new Array(phrases.length + 1)
  let y = 0
  for (let i = 0; i < phrases.length; i++) {
    offsets[i] = y
    y += heightOf(phrases[i]) + GAP_PX
  }
  offsets[phrases.length] = y
  return offsets
}

// The first and last index of the cards that reach into [from, to], offsets
// counted from the top of their list; null when none does.
export function visibleRange(offsets, from, to) {
  const n = offsets.length - 1
  if (n <= 0 || to < 0 || from > offsets[n]) return null
  let lo = 0
  let hi = n - 1
  while (lo < hi) {
    const mid = (lo + hi) >> 1
    if (offsets[mid + 1] > from) hi = mid
    else lo = mid + 1
  }
  const start = lo
  lo = start
  hi = n - 1
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1
    if (offsets[mid] < to) lo = mid
    else hi = mid - 1
  }
  return [start, lo]
}

// The rows of a list outside sort mode: the cards of every block of CHUNK
// cards that reaches into the drawn range, and one empty block of their
// height for every other block.
export function chunkRows(groupId, phrases, offsets, range) {
  const rows = []
  for (let start = 0; start < phrases.length; start += CHUNK) {
    const end = Math.min(start + CHUNK, phrases.length) - 1
    if (range && end >= range[0] && start <= range[1]) {
      for (let i = start; i <= end; i++) rows.push(phrases[i])
    } else {
      rows.push({ id: `chunk:${groupId}:${start}`, placeholder: true, height: offsets[end + 1] - offsets[start] - GAP_PX })
    }
  }
  return rows
}

// The rows of the lists in the first frame: the first `budget` cards of the
// expanded lists in their order, and one empty block of their height for the
// rest of each list. `offsetsOf` gives a section's card offsets.
export function firstFrameRows(sections, expandedGroups, budget = FIRST_FRAME_CARDS,
  offsetsOf = (section) => cardOffsets(section.phrases)) {
  const map = new Map()
  let left = budget
  for (const section of sections) {
    const { groupId, phrases } = section
    const shown = expandedGroups[groupId] ? Math.min(left, phrases.length) : phrases.length
    if (expandedGroups[groupId]) left -= shown
    if (shown === phrases.length) {
      map.set(groupId, phrases)
      continue
    }
    const offsets = offsetsOf(section)
    map.set(groupId, [
      ...phrases.slice(0, shown),
      { id: `first:${groupId}`, placeholder: true, height: offsets[phrases.length] - offsets[shown] - GAP_PX },
    ])
  }
  return map
}

// `sections`: a ref or a getter of the sections of the list it serves;
// `scroller`: a ref of the element its list scrolls in; `shown`: a ref or a
// getter, false while the list is not on screen (its layer away). While the
// list is not shown, the window rests: it neither measures nor follows the
// scroller; once shown again, it looks where the list stands.
export function useCardWindow({ scroller, sections: sectionsSource, expandedGroups, sortable, shown = true }) {
  const sections = computed(() => toValue(sectionsSource))
  const ranges = shallowRef(new Map())
  const onScreen = computed(() => !!toValue(shown))
  const resting = () => !onScreen.value
  // True until the first frame that shows cards is drawn.
  const firstFrame = ref(true)
  const windowed = computed(() => sections.value.reduce((n, s) => n + s.phrases.length, 0) > DRAW_ALL_UP_TO)
  // The drawn heights of the cards measured so far, by phrase id, with the
  // fields that decide them; a change of the list's width drops them all.
  const measured = new Map()
  const measuredChanges = ref(0)
  let measuredWidth = 0
  const phraseById = computed(() => new Map(sections.value.flatMap((s) => s.phrases.map((p) => [p.id, p]))))
  const measuredFor = (known, phrase) =>
    !!known && known.text === phrase.text && known.title === !!phrase.title && known.hotkey === !!phrase.hotkey

  function heightOf(phrase) {
    const known = measured.get(phrase.id)
    return measuredFor(known, phrase) ? known.height : estimateCardHeight(phrase)
  }

  const offsets = computed(() => {
    measuredChanges.value
    return new Map(sections.value.map((s) => [s.groupId, cardOffsets(s.phrases, heightOf)]))
  })
  let frame = 0
  let listened = null

  // Notes the height of every card drawn; small libraries, which draw every
  // card, need none, and the first frame is drawn without measuring.
  function measure() {
    const list = scroller.value
    if (resting() || firstFrame.value || !windowed.value || !list || !list.clientWidth) return
    let changed = false
    if (list.clientWidth !== measuredWidth) {
      changed = measured.size > 0
      measured.clear()
      measuredWidth = list.clientWidth
    }
    const byId = phraseById.value
    for (const card of list.querySelectorAll('.phrase-card[data-phrase-id]')) {
      const phrase = byId.get(card.dataset.phraseId)
      const height = card.getBoundingClientRect().height
      if (!phrase || !height) continue
      const known = measured.get(phrase.id)
      if (measuredFor(known, phrase) && known.height === height) continue
      measured.set(phrase.id, { height, text: phrase.text, title: !!phrase.title, hotkey: !!phrase.hotkey })
      changed = true
    }
    if (changed) measuredChanges.value++
  }

  // The first card (or group header) that reaches into view, and where it is.
  function anchorIn(list, view) {
    for (const el of list.querySelectorAll('.phrase-card, .group-header')) {
      const r = el.getBoundingClientRect()
      if (r.bottom > view.top) return { el, top: r.top }
    }
    return null
  }

  // Scrolls the list by as much as the anchor moved, so it stands where it was.
  function holdStill(list, anchor) {
    if (!anchor?.el.isConnected) return
    const moved = anchor.el.getBoundingClientRect().top - anchor.top
    if (moved) list.scrollTop += moved
  }

  function update() {
    frame = 0
    if (resting() || firstFrame.value) return
    const list = scroller.value
    if (!windowed.value || !list) return
    if (list.clientWidth !== measuredWidth) measure()
    const view = list.getBoundingClientRect()
    const next = new Map()
    for (const block of list.querySelectorAll('.phrase-list[data-list-group]')) {
      const groupId = block.dataset.listGroup
      if (!expandedGroups[groupId]) continue
      const sums = offsets.value.get(groupId)
      if (!sums) continue
      const top = block.getBoundingClientRect().top
      const range = visibleRange(sums, view.top - MARGIN_PX - top, view.bottom + MARGIN_PX - top)
      if (range) next.set(groupId, range)
    }
    const before = ranges.value
    const same =
      before.size === next.size &&
      [...next].every(([id, [a, b]]) => before.get(id)?.[0] === a && before.get(id)?.[1] === b)
    if (same) return
    // The blocks swapped above the visible part may differ from their cards'
    // height: what is in view is held where it was.
    const anchor = anchorIn(list, view)
    ranges.value = next
    nextTick(() => holdStill(list, anchor))
  }

  function schedule() {
    if (!frame) frame = requestAnimationFrame(update)
  }

  // The rows each list draws. Outside sort mode blocks stand in for the cards
  // far from view. In sort mode a list near view has a row for each of its
  // cards, so that its drag list holds the whole list; a list far from view
  // is all blocks (it has no grip to drag by) until it comes near.
  const rows = computed(() => {
    if (firstFrame.value && !sortable.value) {
      return firstFrameRows(sections.value, expandedGroups, firstFrameBudget(), (s) => offsets.value.get(s.groupId))
    }
    const map = new Map()
    for (const section of sections.value) {
      const range = ranges.value.get(section.groupId)
      if (!windowed.value || (sortable.value && range)) map.set(section.groupId, section.phrases)
      else map.set(section.groupId, chunkRows(section.groupId, section.phrases, offsets.value.get(section.groupId), sortable.value ? null : range))
    }
    return map
  })

  function rowsOf(section) {
    return rows.value.get(section.groupId) ?? section.phrases
  }

  function isDrawn(groupId, row, index) {
    if (row.placeholder) return false
    if (!windowed.value || !sortable.value) return true
    const range = ranges.value.get(groupId)
    return !!range && index >= range[0] && index <= range[1]
  }

  function placeholderStyle(row) {
    return { height: `${row.placeholder ? row.height : heightOf(row)}px` }
  }

  watch([sections, () => ({ ...expandedGroups }), windowed], () => nextTick(update), { flush: 'post' })
  // Each time other cards are drawn, their heights are noted.
  watch(rows, measure, { flush: 'post' })

  // Once cards are on the page, the rest is drawn after the frame that shows
  // the first ones (a task queued from the frame's callback runs once that
  // frame has been drawn); a large library measures which cards are near view
  // then, so the first frame is laid out once.
  let firstFrameAsked = false
  watch(sections, (list) => {
    if (firstFrameAsked || !list.some((s) => s.phrases.length)) return
    firstFrameAsked = true
    requestAnimationFrame(() => setTimeout(() => {
      firstFrame.value = false
      update()
    }, 0))
  }, { flush: 'post', immediate: true })

  onMounted(() => {
    listened = scroller.value
    listened?.addEventListener('scroll', schedule, { passive: true })
    window.addEventListener('resize', schedule)
    nextTick(update)
  })

  // Shown again: the drawn part follows the scroller again, and where it has
  // not moved, nothing is drawn anew.
  watch(onScreen, (now) => {
    if (now) nextTick(update)
  })

  onUnmounted(() => {
    listened?.removeEventListener('scroll', schedule)
    window.removeEventListener('resize', schedule)
    if (frame) cancelAnimationFrame(frame)
  })

  return { windowed, rowsOf, isDrawn, placeholderStyle }
}
