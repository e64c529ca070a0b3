// The component the phrase list draws its lists with (the list of sections,
// and each open section's cards). Until sort mode is first entered they are
// plain lists: the drag library (vuedraggable with SortableJS, a fifth of the
// first script) is fetched only then, and from then on every list is a drag
// list, held disabled outside sort mode, as before. A plain list draws what a
// drag list draws: one element of the given class, with one element per
// item, keyed by the item's key, so that the cards are the same either way.
import { computed, defineComponent, h, shallowRef } from 'vue'

export const PlainList = defineComponent({
  name: 'PlainList',
  // The drag list's own options (disabled, handle, animation, its classes
  // while dragging, its events) mean nothing to a plain list.
  inheritAttrs: false,
  props: {
    modelValue: { type: Array, required: true },
    itemKey: { type: String, required: true },
  },
  setup(props, { attrs, slots }) {
    return () => h('div', { class: attrs.class, style: attrs.style }, props.modelValue.flatMap((element, index) =>
      slots.item({ element, index }).map((node) => {
        node.key = element[props.itemKey]
        return node
      })))
  },
})

const draggable = shallowRef(null)
let loading = null

// Resolves once the drag lists are there (at once when they are); false when
// the library could not be fetched, which a later call tries again.
export function loadDragList() {
  if (draggable.value) return Promise.resolve(true)
  loading ??= import('vuedraggable').then(
    (module) => {
      draggable.value = module.default
      return true
    },
    (error) => {
      console.error('Failed to load the drag lists:', error)
      loading = null
      return false
    },
  )
  return loading
}

export const DragList = computed(() => draggable.value ?? PlainList)
