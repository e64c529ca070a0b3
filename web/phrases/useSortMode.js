// Sort mode: sections and the phrases of a section are reordered by dragging
// their grips; a drop that changes a place stores the positions of the whole
// list as shown, numbered from 1. While a search is shown a section holds only
// the matches and only the sections with matches show, so neither phrases nor
// sections can be dragged then.
import { computed, ref } from 'vue'
import { DEFAULT_GROUP_ID, numbered } from './phraseList.js'
import { loadDragList } from './dragList.js'

export function useSortMode({ store, emit, t, te, searching, filteredPhrases, menus }) {
  const sortMode = ref(false)
  const pendingGroupOrder = ref(null)
  const pendingPhraseOrder = ref(null)
  const phraseDragEnabled = computed(() => sortMode.value && !searching.value)
  const sectionDragEnabled = computed(() => sortMode.value && !searching.value)

  // Sort mode comes once its drag lists are there, so that whatever its grips
  // show can be dragged; a library that cannot be fetched leaves it off.
  async function toggleSortMode() {
    if (sortMode.value) {
      sortMode.value = false
      return
    }
    if (await loadDragList()) sortMode.value = true
  }

  function onDragStart() {
    menus.phraseMenuPhraseId.value = null
    menus.groupMenuGroupId.value = null
  }

  function onGroupListUpdate(list) {
    pendingGroupOrder.value = [...list]
  }

  function onPhraseListUpdate(list, groupId) {
    pendingPhraseOrder.value = { groupId, newList: [...list] }
  }

  async function onPhraseDragEnd(event, groupId) {
    if (event.oldIndex === event.newIndex) return
    if (searching.value) return
    let order
    if (pendingPhraseOrder.value && pendingPhraseOrder.value.groupId === groupId) {
      order = pendingPhraseOrder.value.newList
    } else {
      console.warn('使用降级方案：从 filteredPhrases 获取顺序')
      order = filteredPhrases.value.get(groupId)
    }
    if (!order) return
    const phraseOrders = numbered(order.map((p) => p.id))
    try {
      console.log('拖拽后的新顺序 phraseOrders:', phraseOrders.length)
      await store.reorderPhrases(phraseOrders)
      console.log('短语排序已更新')
    } catch (error) {
      console.error('Failed to reorder phrases:', error)
      emit('show-error', t('phrases.reorderFailed'))
      await store.loadPhrases()
    } finally {
      pendingPhraseOrder.value = null
    }
  }

  async function onGroupDragEnd(event) {
    if (event.oldIndex === event.newIndex || searching.value) {
      pendingGroupOrder.value = null
      return
    }
    if (!pendingGroupOrder.value) {
      console.warn('没有拖拽后的分组顺序数据')
      return
    }
    const remaining = pendingGroupOrder.value.filter((s) => s.groupId !== DEFAULT_GROUP_ID)
    if (remaining.length === 0) {
      console.log('没有需要排序的分组')
      pendingGroupOrder.value = null
      return
    }
    const groupOrders = numbered(remaining.map((s) => s.groupId))
    try {
      console.log('分组拖拽后的新顺序 groupOrders:', groupOrders.length)
      await store.reorderGroups(groupOrders)
      console.log('分组排序已更新')
    } catch (error) {
      console.error('Failed to reorder groups:', error)
      emit('show-error', te('groups.reorderFailed') ? t('groups.reorderFailed') : '分组排序失败')
      await store.loadGroups()
    } finally {
      pendingGroupOrder.value = null
    }
  }

  return {
    sortMode,
    pendingGroupOrder,
    pendingPhraseOrder,
    phraseDragEnabled,
    sectionDragEnabled,
    toggleSortMode,
    onGroupDragStart: onDragStart,
    onPhraseDragStart: onDragStart,
    onGroupListUpdate,
    onPhraseListUpdate,
    onPhraseDragEnd,
    onGroupDragEnd,
  }
}
