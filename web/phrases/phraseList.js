// The rules of the phrase list as plain functions: which groups a category
// shows, which phrases stand in which section, how a group is named, where a
// context menu goes. The view and its composables call them; they read no
// store and touch no DOM.

export const DEFAULT_GROUP_ID = 'default'

// What the phrase list hands to its lists of sections (SectionList).
export const PHRASE_LIST_CONTEXT = Symbol('phrase list')

const IMAGE_EXTENSIONS = ['.jpg', '.jpeg', '.png', '.gif', '.bmp', '.webp', '.svg']

// A picture by its ending, in any letter case; a path without "." is none.
export function isImageFile(path) {
  const text = String(path ?? '')
  const dot = text.lastIndexOf('.')
  if (dot < 0) return false
  return IMAGE_EXTENSIONS.includes(text.slice(dot).toLowerCase())
}

function hasNoCategory(group) {
  return group.category_id === undefined || group.category_id === null || group.category_id === ''
}

// The groups of the chosen category (null: the groups without one), in the
// store's order.
export function visibleGroupsOf(groups, selectedCategoryId) {
  if (selectedCategoryId === null || selectedCategoryId === undefined) return groups.filter(hasNoCategory)
  return groups.filter((g) => g.category_id === selectedCategoryId)
}

// Group id ("default" for a phrase without one) to its phrases, in list order.
// Searching: every result under its own group. Otherwise: an entry for every
// visible group, holding the store's phrases of that group.
export function phrasesByGroup({ searching, searchResults, phrases, visibleGroups }) {
  const map = new Map()
  if (searching) {
    for (const phrase of searchResults) {
      const key = phrase.group_id || DEFAULT_GROUP_ID
      if (!map.has(key)) map.set(key, [])
      map.get(key).push(phrase)
    }
    return map
  }
  for (const group of visibleGroups) map.set(group.id, [])
  for (const phrase of phrases) {
    const list = phrase.group_id ? map.get(phrase.group_id) : undefined
    if (list) list.push(phrase)
  }
  return map
}

export function pseudoGroup() {
  return { id: DEFAULT_GROUP_ID, name: 'Default', sort_order: -1 }
}

// Groups by sort order, equal ones in the store's order.
export function groupsInOrder(groups) {
  return byOrder(groups)
}

function byOrder(groups) {
  return groups
    .map((group, index) => ({ group, index }))
    .sort((a, b) => (a.group.sort_order ?? 0) - (b.group.sort_order ?? 0) || a.index - b.index)
    .map((entry) => entry.group)
}

// The sections of the list. Outside a search: one per visible group by sort
// order, also an empty one. While searching: only the groups that have
// results, the visible ones first in their usual order, then those of other
// categories (also groups no longer in the store), so every result is shown
// and nothing is shown twice. The results without a group come first.
export function sectionsOf({ searching, filteredPhrases, visibleGroups, groups }) {
  const sections = []
  const defaults = filteredPhrases.get(DEFAULT_GROUP_ID)
  if (defaults && defaults.length) {
    sections.push({ groupId: DEFAULT_GROUP_ID, phrases: defaults, group: pseudoGroup() })
  }
  if (!searching) {
    for (const group of byOrder(visibleGroups)) {
      sections.push({ groupId: group.id, phrases: filteredPhrases.get(group.id) ?? [], group })
    }
    return sections
  }
  const placed = new Set([DEFAULT_GROUP_ID])
  const known = new Map(groups.map((g) => [g.id, g]))
  const ordered = [...byOrder(visibleGroups), ...byOrder(groups.filter((g) => !visibleGroups.includes(g)))]
  for (const group of ordered) {
    const list = filteredPhrases.get(group.id)
    if (!list || placed.has(group.id)) continue
    placed.add(group.id)
    sections.push({ groupId: group.id, phrases: list, group })
  }
  for (const [groupId, list] of filteredPhrases) {
    if (placed.has(groupId)) continue
    placed.add(groupId)
    sections.push({ groupId, phrases: list, group: known.get(groupId) ?? { id: groupId, name: '', sort_order: 0 } })
  }
  return sections
}

// Where a menu of the given size goes when opened at (x, y): at the pointer
// when it fits, else moved in to end a margin short of the window's edge.
export function placeMenu({ x, y, width, height, viewportWidth, viewportHeight, margin = 8 }) {
  let left = x
  let top = y
  if (left + width > viewportWidth) left = viewportWidth - width - margin
  if (top + height > viewportHeight) top = viewportHeight - height - margin
  return { x: Math.max(0, left), y: Math.max(0, top) }
}

// Where the text preview box goes beside a text line's rectangle. Its height
// is capped to the window below its top edge, and a longer text scrolls
// inside it rather than running off the screen.
export function placeHoverPreview(rect, viewportWidth, viewportHeight = Infinity) {
  let left = rect.left + rect.width / 2 - 150
  let top = rect.top - 100 - 8
  if (left < 8) left = 8
  if (left + 300 > viewportWidth - 8) left = viewportWidth - 300 - 8
  if (top < 8) top = rect.bottom + 8
  const style = { left: `${left}px`, top: `${top}px` }
  if (Number.isFinite(viewportHeight)) {
    style.maxHeight = `${Math.max(viewportHeight - top - 8, 48)}px`
    style.overflowY = 'auto'
  }
  return style
}

// How a group picker names a group: its category's name, " - ", its name.
export function groupLabelOf(group, categories, defaultCategoryName) {
  const category = group.category_id ? categories.find((c) => c.id === group.category_id) : null
  return `${category ? category.name : defaultCategoryName} - ${group.name}`
}

// [id, position] pairs of a list, positions counted from 1.
export function numbered(ids) {
  return ids.map((id, index) => [id, index + 1])
}

// The category chip the list turns to after an import that put phrases into
// the groups `groupIds`: none (undefined) when the chosen chip (null: the
// default chip) shows one of those groups already; otherwise the first chip, in
// chip order, that shows one of them (the default chip, null, coming first).
export function landingCategory(groupIds, groups, categories, chosen) {
  const filled = new Set(groupIds)
  const shows = (categoryId) => visibleGroupsOf(groups, categoryId).some((g) => filled.has(g.id))
  if (shows(chosen ?? null)) return undefined
  for (const categoryId of [null, ...categories.map((c) => c.id)]) if (shows(categoryId)) return categoryId
  return undefined
}
