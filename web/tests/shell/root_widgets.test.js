// The shared widgets and the theme store: the toast's timer rule, the
// confirmation dialog's texts and events, and the stored or system theme.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { i18n } from '../../shell/i18n/ui.js'
import Toast from '../../shell/components/Toast.vue'
import ConfirmModal from '../../shell/components/ConfirmModal.vue'
import { useThemeStore } from '../../shell/stores/theme.js'
import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'

describe('Toast', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  const strip = (w) => w.find('.toast')

  it('closes itself after its duration, once', async () => {
    const w = mount(Toast, { props: { message: 'Saved', type: 'success', visible: true } })
    vi.advanceTimersByTime(2999)
    expect(w.emitted('close')).toBeUndefined()
    vi.advanceTimersByTime(1)
    expect(w.emitted('close')).toHaveLength(1)
    vi.advanceTimersByTime(10000)
    expect(w.emitted('close')).toHaveLength(1)
  })

  it('a second message replaces the first at once and keeps the first one\'s time', async () => {
    const w = mount(Toast, { props: { message: 'A', type: 'success', visible: false } })
    await w.setProps({ visible: true })
    vi.advanceTimersByTime(2000)
    await w.setProps({ message: 'B', type: 'error' })
    expect(strip(w).text()).toBe('B')
    expect(strip(w).attributes('data-type')).toBe('error')
    vi.advanceTimersByTime(1000)
    expect(w.emitted('close')).toHaveLength(1)
  })

  it('the close button emits once and the timer no more; hiding clears the timer; showing again arms a full period', async () => {
    const w = mount(Toast, { props: { message: 'A', visible: true } })
    await w.find('.toast-close').trigger('click')
    vi.advanceTimersByTime(5000)
    expect(w.emitted('close')).toHaveLength(1)

    const h = mount(Toast, { props: { message: 'A', visible: true } })
    vi.advanceTimersByTime(2000)
    await h.setProps({ visible: false })
    vi.advanceTimersByTime(5000)
    expect(h.emitted('close')).toBeUndefined()
    await h.setProps({ visible: true })
    vi.advanceTimersByTime(2999)
    expect(h.emitted('close')).toBeUndefined()
    vi.advanceTimersByTime(1)
    expect(h.emitted('close')).toHaveLength(1)
  })

  it('with duration 0 it stays until closed', async () => {
    const w = mount(Toast, { props: { message: 'A', visible: true, duration: 0 } })
    vi.advanceTimersByTime(60000)
    expect(w.emitted('close')).toBeUndefined()
  })

  const looks = [
    { type: 'success', cls: 'bg-green-50', shown: 'success' },
    { type: 'error', cls: 'bg-red-50', shown: 'error' },
    { type: 'info', cls: 'bg-blue-50', shown: 'info' },
    { type: 'warning', cls: 'bg-blue-50', shown: 'info' },
    { type: 'constructor', cls: 'bg-blue-50', shown: 'info' },
  ]
  for (const c of looks) {
    it(`type ${c.type} shows the ${c.shown} strip`, () => {
      const w = mount(Toast, { props: { message: 'm', type: c.type, visible: true } })
      expect(strip(w).classes()).toContain(c.cls)
      expect(strip(w).classes()).toContain('border')
      expect(strip(w).attributes('data-type')).toBe(c.shown)
    })
  }

  it('breaks Korean text between words only, the other languages as before', async () => {
    const sheet = document.createElement('style')
    sheet.textContent = readFileSync(resolve(import.meta.dirname, '../../shell/style.css'), 'utf8')
    document.head.append(sheet)
    try {
      const breaks = { ko: 'keep-all', en: 'normal', ja: 'normal', 'zh-CN': 'normal', 'zh-TW': 'normal' }
      for (const [code, wordBreak] of Object.entries(breaks)) {
        i18n.global.locale.value = code
        await flushPromises()
        expect(document.documentElement.lang).toBe(code)
        const w = mount(Toast, { props: { message: '내용은 저장되었습니다', visible: true }, attachTo: document.body })
        expect(getComputedStyle(strip(w).find('p').element).wordBreak, code).toBe(wordBreak)
        w.unmount()
      }
    } finally {
      sheet.remove()
      i18n.global.locale.value = 'en'
    }
  })
})

describe('ConfirmModal', () => {
  const mountModal = (props) => mount(ConfirmModal, { props, global: { plugins: [i18n] } })

  it('falls back to the common texts and emits its two events', async () => {
    const w = mountModal({ title: 'Delete?', message: 'Gone for good', confirmText: '', cancelText: '' })
    expect(w.find('.confirm-ok').text()).toBe(i18n.global.t('common.confirm'))
    expect(w.find('.confirm-cancel').text()).toBe(i18n.global.t('common.cancel'))
    expect(w.text()).toContain('Delete?')
    expect(w.text()).toContain('Gone for good')
    await w.find('.confirm-overlay').trigger('click')
    expect(w.emitted()).not.toHaveProperty('confirm')
    expect(w.emitted()).not.toHaveProperty('cancel')
    await w.find('.confirm-cancel').trigger('click')
    await w.find('.confirm-ok').trigger('click')
    expect(w.emitted('cancel')).toHaveLength(1)
    expect(w.emitted('confirm')).toHaveLength(1)
    expect(w.emitted('confirm')[0]).toEqual([])
  })

  it('shows the texts it is given', () => {
    const w = mountModal({ title: 't', message: 'm', confirmText: 'Sign out', cancelText: 'Keep' })
    expect(w.find('.confirm-ok').text()).toBe('Sign out')
    expect(w.find('.confirm-cancel').text()).toBe('Keep')
  })
})

describe('theme store', () => {
  let prefersDark = false
  beforeEach(() => {
    setActivePinia(createPinia())
    document.documentElement.classList.remove('dark')
    prefersDark = false
    window.matchMedia = vi.fn((query) => ({ matches: query === '(prefers-color-scheme: dark)' && prefersDark }))
  })

  const starts = [
    { stored: 'dark', system: false, dark: true },
    { stored: 'light', system: true, dark: false },
    { stored: null, system: true, dark: true },
    { stored: null, system: false, dark: false },
    { stored: '', system: true, dark: true },
  ]
  for (const c of starts) {
    it(`initTheme with ${JSON.stringify(c.stored)} stored and the system ${c.system ? 'dark' : 'light'}`, () => {
      if (c.stored !== null) localStorage.setItem('theme', c.stored)
      prefersDark = c.system
      const theme = useThemeStore()
      theme.initTheme()
      expect(theme.isDarkMode).toBe(c.dark)
      expect(document.documentElement.classList.contains('dark')).toBe(c.dark)
      expect(localStorage.getItem('theme')).toBe(c.stored)
    })
  }

  it('setTheme stores the name and only "dark" is dark; toggleTheme flips and stores', () => {
    const theme = useThemeStore()
    theme.setTheme('dark')
    expect(document.documentElement.classList.contains('dark')).toBe(true)
    theme.setTheme('sepia')
    expect(theme.isDarkMode).toBe(false)
    expect(localStorage.getItem('theme')).toBe('sepia')
    expect(document.documentElement.classList.contains('dark')).toBe(false)
    theme.toggleTheme()
    expect(theme.isDarkMode).toBe(true)
    expect(localStorage.getItem('theme')).toBe('dark')
    theme.toggleTheme()
    expect(localStorage.getItem('theme')).toBe('light')
    expect(document.documentElement.classList.contains('dark')).toBe(false)
  })
})
