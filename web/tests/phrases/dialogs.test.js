import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import { mountDialog, resetStore, store, submitPastTheButton, text } from './editorHelpers.js'

vi.mock('../../shell/stores/app.js', async () => {
  const helpers = await import('./editorHelpers.js')
  return { useAppStore: () => helpers.store }
})

const { default: TwitterColorPicker } = await import('../../phrases/TwitterColorPicker.vue')
const { default: CategoryModal } = await import('../../phrases/CategoryModal.vue')
const { default: GroupModal } = await import('../../phrases/GroupModal.vue')

let wrapper
beforeEach(() => resetStore())
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
})

describe('colour picker', () => {
  const mountPicker = (props) => {
    wrapper = mount(TwitterColorPicker, { props, attachTo: document.body })
    return wrapper
  }
  const marked = (w) => w.findAll('.color-item.selected').map((s) => s.attributes('data-color'))

  it.each([
    ['', 'rgb(59, 130, 246)', []],
    ['#3b82f6', 'rgb(59, 130, 246)', []],
    ['#3B82F6', 'rgb(59, 130, 246)', ['#3B82F6']],
    ['#123456', 'rgb(18, 52, 86)', []],
  ])('value %j shows %s and marks %j', (modelValue, shown, marks) => {
    const w = mountPicker({ modelValue })
    expect(w.find('.color-display').element.style.backgroundColor).toBe(shown)
    expect(marked(w)).toEqual(marks)
    expect(w.findAll('.color-item')).toHaveLength(10)
  })

  it('a pick reports the colour and closes the panel; the parent keeps the value', async () => {
    const w = mountPicker({ modelValue: '#FF6900' })
    await w.find('.color-display').trigger('click')
    expect(w.find('.color-panel').classes()).toContain('open')
    await w.find('[data-color="#FF6900"]').trigger('click')
    expect(w.emitted('update:modelValue')).toEqual([['#FF6900']])
    expect(w.emitted('change')).toEqual([['#FF6900']])
    expect(w.find('.color-panel').classes()).not.toContain('open')
    expect(marked(w)).toEqual(['#FF6900'])
  })

  it('disabled opens nothing; a click outside closes, a click inside does not', async () => {
    const w = mountPicker({ disabled: true })
    await w.find('.color-display').trigger('click')
    expect(w.find('.color-panel').classes()).not.toContain('open')
    await w.setProps({ disabled: false })
    await w.find('.color-display').trigger('click')
    await w.find('.color-grid').trigger('pointerdown')
    await w.find('.color-grid').trigger('click')
    expect(w.find('.color-panel').classes()).toContain('open')
    await new Promise((resolve) => setTimeout(resolve, 0))
    document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))
    document.body.dispatchEvent(new MouseEvent('click', { bubbles: true }))
    await nextTick()
    expect(w.find('.color-panel').classes()).not.toContain('open')
    expect(w.emitted('update:modelValue')).toBeUndefined()
  })

  it('clicks inside never reach the document', async () => {
    const listener = vi.fn()
    document.addEventListener('click', listener)
    const w = mountPicker({})
    await w.find('.color-display').trigger('click')
    document.removeEventListener('click', listener)
    expect(listener).not.toHaveBeenCalled()
  })
})

describe('category dialog', () => {
  it('creates: empty form, counter 0/20, Save emits the name as typed', async () => {
    wrapper = mountDialog(CategoryModal)
    expect(wrapper.find('h3').text()).toBe(text('categories.create'))
    expect(wrapper.find('.name-counter').text()).toBe('0/20')
    await wrapper.find('input').setValue(' Work ')
    await wrapper.find('button[type="submit"]').trigger('click')
    expect(wrapper.emitted('save')).toEqual([[{ name: ' Work ', color: '' }]])
  })

  it('edits: the name and colour come back unchanged; a long name shows its length', async () => {
    const category = { id: 'c1', name: 'A category name of 24 ch', color: '#ff0000' }
    wrapper = mountDialog(CategoryModal, { category })
    expect(wrapper.find('h3').text()).toBe(text('categories.edit'))
    expect(wrapper.find('.name-counter').text()).toBe('24/20')
    expect(wrapper.find('.name-counter').classes()).toContain('text-red-600')
    expect(wrapper.find('input').attributes('maxlength')).toBe('20')
    await wrapper.find('button[type="submit"]').trigger('click')
    expect(wrapper.emitted('save')).toEqual([[{ name: category.name, color: '#ff0000' }]])
  })

  it('Save is disabled while the opener stores; close from both buttons', async () => {
    wrapper = mountDialog(CategoryModal, { category: { id: 'c', name: 'X' }, saving: true })
    expect(wrapper.find('button[type="submit"]').attributes('disabled')).toBeDefined()
    submitPastTheButton(wrapper)
    expect(wrapper.emitted('save')).toBeUndefined()
    await wrapper.setProps({ saving: false })
    submitPastTheButton(wrapper)
    expect(wrapper.emitted('save')).toHaveLength(1)
    await wrapper.find('.close-button').trigger('click')
    await wrapper.find('.btn-secondary').trigger('click')
    expect(wrapper.emitted('close')).toHaveLength(2)
  })
})

describe('group dialog', () => {
  const field = () => wrapper.find('#group-category')
  const options = () => wrapper.findAll('.category-option').map((o) => o.text())
  const highlighted = () => wrapper.find('.category-option.bg-\\[\\#3b82f6\\]').text()

  it('editing a group in Work shows Work and offers the matching categories', async () => {
    wrapper = mountDialog(GroupModal, { group: store.groups[0] })
    expect(wrapper.find('h3').text()).toBe(text('groups.editGroup'))
    expect(field().element.value).toBe('Work')
    expect(wrapper.find('.name-counter').text()).toBe('7/30')
    await field().trigger('focus')
    expect(options()).toEqual([text('categories.default'), 'Work'])
    await field().setValue('')
    expect(options()).toEqual([text('categories.default'), 'Work', 'Home'])
  })

  it('keyboard: Down moves through the entries and wraps, Enter picks, Escape closes', async () => {
    wrapper = mountDialog(GroupModal)
    await field().trigger('keydown', { key: 'ArrowDown' })
    expect(highlighted()).toBe(text('categories.default'))
    await field().trigger('keydown', { key: 'ArrowDown' })
    await field().trigger('keydown', { key: 'ArrowDown' })
    expect(highlighted()).toBe('Home')
    await field().trigger('keydown', { key: 'ArrowDown' })
    expect(highlighted()).toBe(text('categories.default'))
    await field().trigger('keydown', { key: 'ArrowUp' })
    expect(highlighted()).toBe('Home')
    await field().trigger('keydown', { key: 'Enter' })
    expect(field().element.value).toBe('Home')
    expect(wrapper.find('.category-list').exists()).toBe(false)
    await field().trigger('keydown', { key: 'ArrowDown' })
    await field().trigger('keydown', { key: 'Escape' })
    expect(wrapper.find('.category-list').exists()).toBe(false)
  })

  it('leaving the field resolves a typed name, or shows the error for an unknown one', async () => {
    vi.useFakeTimers()
    wrapper = mountDialog(GroupModal)
    await field().setValue('  hOmE ')
    await field().trigger('blur')
    vi.advanceTimersByTime(150)
    await wrapper.find('#group-name').setValue('Inbox')
    await wrapper.find('button[type="submit"]').trigger('click')
    expect(wrapper.emitted('save')[0][0]).toEqual({ name: 'Inbox', color: '', category_id: 'c-home' })
    expect(field().element.value).toBe('  hOmE ')

    await field().setValue('Nowhere')
    await field().trigger('blur')
    vi.advanceTimersByTime(150)
    await nextTick()
    expect(wrapper.find('.category-error').text()).toBe(text('categories.categoryNotExistsError'))
  })

  it('Save validates a typed category first and refuses while it names none', async () => {
    wrapper = mountDialog(GroupModal)
    await wrapper.find('#group-name').setValue('Inbox')
    await field().setValue('Nowhere')
    await wrapper.find('button[type="submit"]').trigger('click')
    expect(wrapper.emitted('save')).toBeUndefined()
    expect(wrapper.find('.category-error').text()).toBe(text('categories.categoryNotExistsError'))
    await field().setValue('work')
    await wrapper.find('button[type="submit"]').trigger('click')
    expect(wrapper.emitted('save')).toEqual([[{ name: 'Inbox', color: '', category_id: 'c-work' }]])
  })

  it.each([
    ['', false], ['   ', false], ['x'.repeat(31), false], ['x'.repeat(30), true], [' Team ', true],
  ])('a new group named %j is saved: %s', async (name, saved) => {
    wrapper = mountDialog(GroupModal)
    wrapper.vm.$.setupState.form.name = name
    await nextTick()
    await wrapper.find('button[type="submit"]').trigger('click')
    expect(wrapper.emitted('save')?.[0][0].name).toBe(saved ? name : undefined)
  })

  it('a click outside the combobox closes its list; Save is disabled while the opener stores', async () => {
    wrapper = mountDialog(GroupModal, { saving: true })
    await field().trigger('focus')
    expect(wrapper.find('.category-list').exists()).toBe(true)
    document.body.click()
    await nextTick()
    expect(wrapper.find('.category-list').exists()).toBe(false)
    expect(wrapper.find('button[type="submit"]').attributes('disabled')).toBeDefined()
    await wrapper.find('#group-name').setValue('Replies')
    submitPastTheButton(wrapper)
    expect(wrapper.emitted('save')).toBeUndefined()
  })

  it('keeps a category id that no loaded category has', async () => {
    wrapper = mountDialog(GroupModal, { group: { id: 'g', name: 'Old', color: '#fff', category_id: 'c-gone' } })
    expect(field().element.value).toBe('')
    await wrapper.find('button[type="submit"]').trigger('click')
    expect(wrapper.emitted('save')).toEqual([[{ name: 'Old', color: '#fff', category_id: 'c-gone' }]])
  })
})

describe('group dialog: categories that differ only in letter case', () => {
  // The field left: its list closes and the text is resolved 150 ms later.
  const leave = async (w) => {
    vi.useFakeTimers()
    await w.find('#group-category').trigger('blur')
    vi.advanceTimersByTime(150)
  }
  const pick = async (w, index) => {
    await w.find('#group-category').trigger('focus')
    await w.findAll('.category-option')[index].trigger('click')
  }

  it.each([
    ['picked', 'c-b', null, (w) => pick(w, 2)],
    ['picked, then the field left', 'c-b', null, async (w) => { await pick(w, 2); await leave(w) }],
    ['typed', 'c-a', null, (w) => w.find('#group-category').setValue('WORK')],
    ['typed as the second one is named', 'c-b', null, (w) => w.find('#group-category').setValue('work')],
    ['the first picked, then the second one\'s name typed', 'c-b', null, async (w) => {
      await pick(w, 1)
      await w.find('#group-category').setValue('work')
      await leave(w)
    }],
    ['a group of the second one, the field entered and left', 'c-b', 'c-b', async (w) => {
      await w.find('#group-category').trigger('focus')
      await leave(w)
    }],
  ])('%s: saves %s', async (_, id, groupCategory, choose) => {
    store.categories = [{ id: 'c-a', name: 'Work' }, { id: 'c-b', name: 'work' }]
    const group = groupCategory && { id: 'g', name: 'Team', color: '', category_id: groupCategory }
    wrapper = mountDialog(GroupModal, group ? { group } : {})
    await wrapper.find('#group-name').setValue('Team')
    await choose(wrapper)
    await wrapper.find('button[type="submit"]').trigger('click')
    expect(wrapper.emitted('save')[0][0].category_id).toBe(id)
  })
})
