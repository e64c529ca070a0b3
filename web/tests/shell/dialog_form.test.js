import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { h } from 'vue'
import DialogForm from '../../shell/components/DialogForm.vue'

let wrapper
afterEach(() => wrapper?.unmount())

// A dialog's fields: a text field, an e-mail field, a text area, a check box,
// a radio button, a slider, a field that takes Enter itself, the search field
// of an embedded widget, and Save (disabled on request).
function dialog({ novalidate = false, saveDisabled = false, required = false, onSubmit = () => {} } = {}) {
  return mount(DialogForm, {
    props: { novalidate, onSubmit },
    attachTo: document.body,
    slots: {
      default: () => [
        h('input', { id: 'name', type: 'text', required }),
        h('input', { id: 'mail', type: 'email' }),
        h('textarea', { id: 'text' }),
        h('input', { id: 'check', type: 'checkbox' }),
        h('input', { id: 'radio', type: 'radio' }),
        h('input', { id: 'range', type: 'range' }),
        h('div', { 'data-dialog-widget': '' }, [h('div', [h('input', { id: 'widget-search', type: 'text' })])]),
        h('input', { id: 'combo', type: 'text', onKeydown: (e) => e.key === 'Enter' && e.preventDefault() }),
        h('button', { id: 'cancel', type: 'button' }, 'Cancel'),
        h('button', { id: 'save', type: 'submit', disabled: saveDisabled }, 'Save'),
      ],
    },
  })
}

const submits = () => wrapper.emitted('submit')?.length ?? 0

describe('dialog form', () => {
  it('is no <form> element, and its submit button submits once a click, the other buttons not', async () => {
    wrapper = dialog()
    expect(document.querySelector('form')).toBeNull()
    await wrapper.find('#cancel').trigger('click')
    expect(submits()).toBe(0)
    await wrapper.find('#save').trigger('click')
    expect(submits()).toBe(1)
  })

  it.each([
    ['a text field', 1, '#name', {}],
    ['an e-mail field', 1, '#mail', {}],
    ['the text area', 0, '#text', {}],
    ['a check box', 1, '#check', {}],
    ['a radio button', 1, '#radio', {}],
    ['a slider', 0, '#range', {}],
    ['the search field of an embedded widget', 0, '#widget-search', {}],
    ['a field that takes Enter itself', 0, '#combo', {}],
    ['a text field while composing', 0, '#name', { isComposing: true }],
    ['a text field, another key', 0, '#name', { key: 'a' }],
  ])('Enter in %s submits %i times', async (_, expected, field, extra) => {
    wrapper = dialog()
    await wrapper.find(field).trigger('keydown', { key: 'Enter', ...extra })
    expect(submits()).toBe(expected)
  })

  it.each(['#name', '#check'])('Enter in %s submits nothing while the submit button is disabled, and the key is kept from the field', async (field) => {
    wrapper = dialog({ saveDisabled: true })
    const event = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true })
    wrapper.find(field).element.dispatchEvent(event)
    expect(submits()).toBe(0)
    expect(event.defaultPrevented).toBe(true)
  })

  it('refuses a field that fails its own checks and reports it, unless the dialog checks its fields itself', async () => {
    wrapper = dialog({ required: true })
    const report = vi.spyOn(wrapper.find('#name').element, 'reportValidity')
    await wrapper.find('#save').trigger('click')
    await wrapper.find('#name').trigger('keydown', { key: 'Enter' })
    expect(submits()).toBe(0)
    expect(report).toHaveBeenCalledTimes(2)
    await wrapper.find('#name').setValue('Team')
    await wrapper.find('#save').trigger('click')
    expect(submits()).toBe(1)
    wrapper.unmount()

    wrapper = dialog({ required: true, novalidate: true })
    await wrapper.find('#save').trigger('click')
    expect(submits()).toBe(1)
  })

  it('a dialog form inside another answers for its own fields and button only', async () => {
    const outer = vi.fn()
    const inner = vi.fn()
    wrapper = mount(DialogForm, {
      props: { onSubmit: outer },
      attachTo: document.body,
      slots: {
        default: () => [
          h('input', { id: 'outer-field', type: 'text' }),
          h('button', { id: 'outer-save', type: 'submit' }, 'Save'),
          h(DialogForm, { onSubmit: inner }, () => [
            h('input', { id: 'inner-field', type: 'text', required: true }),
            h('button', { id: 'inner-save', type: 'submit' }, 'Save'),
          ]),
        ],
      },
    })
    await wrapper.find('#inner-field').setValue('x')
    await wrapper.find('#inner-save').trigger('click')
    await wrapper.find('#inner-field').trigger('keydown', { key: 'Enter' })
    expect([outer.mock.calls.length, inner.mock.calls.length]).toEqual([0, 2])
    // The inner form's empty required field does not hold the outer one back.
    await wrapper.find('#inner-field').setValue('')
    await wrapper.find('#outer-field').trigger('keydown', { key: 'Enter' })
    expect([outer.mock.calls.length, inner.mock.calls.length]).toEqual([1, 2])
  })
})
