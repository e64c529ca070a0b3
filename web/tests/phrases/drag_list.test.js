// The phrase list's lists before and after sort mode first fetched the drag
// library: a plain list draws what the drag list draws, keyed the same way.
import { describe, expect, it } from 'vitest'
import { h, nextTick, ref } from 'vue'
import { mount } from '@vue/test-utils'
import draggable from 'vuedraggable'
import { DragList, PlainList, loadDragList } from '../../phrases/dragList.js'

const ITEMS = [{ id: 'a', text: 'Alpha' }, { id: 'b', text: 'Beta' }, { id: 'c', text: 'Gamma' }]

function listOf(component, items) {
  return mount({
    setup: () => () => h(component, {
      modelValue: items.value,
      itemKey: 'id',
      class: 'space-y-1',
      disabled: true,
      handle: '.grip',
      animation: 150,
    }, {
      item: ({ element, index }) => h('div', { class: 'row', 'data-index': index }, element.text),
    }),
  }, { attachTo: document.body })
}

// The DOM without the mark the drag list puts on its rows for SortableJS.
const drawn = (wrapper) => wrapper.html().replaceAll(' data-draggable="true"', '')

describe('the lists of the phrase list', () => {
  it('a plain list draws what a drag list draws, and keeps its rows by key', async () => {
    const items = ref([...ITEMS])
    const plain = listOf(PlainList, items)
    const drag = listOf(draggable, ref([...ITEMS]))
    expect(drawn(plain)).toBe(drawn(drag))
    expect(plain.find('div').attributes()).toEqual({ class: 'space-y-1' })

    const beta = plain.findAll('.row')[1].element
    items.value = [ITEMS[1], ITEMS[2], ITEMS[0]]
    await nextTick()
    expect(plain.findAll('.row').map((r) => r.text())).toEqual(['Beta', 'Gamma', 'Alpha'])
    expect(plain.findAll('.row')[0].element).toBe(beta)
    plain.unmount()
    drag.unmount()
  })

  it('they are plain lists until the drag library is fetched, drag lists from then on', async () => {
    expect(DragList.value).toBe(PlainList)
    const loads = [loadDragList(), loadDragList()]
    expect(await Promise.all(loads)).toEqual([true, true])
    expect(DragList.value).toBe(draggable)
    expect(await loadDragList()).toBe(true)
  })
})
