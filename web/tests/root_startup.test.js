// The start-up script: it installs the store container and the UI translator,
// starts the hotkey service before the mount without waiting for it (a
// rejection is only logged) and mounts the root window on #app at once.
import { expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'

const seen = vi.hoisted(() => ({ init: null, mountedWith: null, initBeforeMount: null }))

vi.mock('../shell/services/globalShortcut.js', () => ({
  globalShortcutService: { init: vi.fn(() => new Promise((_, reject) => (seen.init = reject))) },
}))
vi.mock('../App.vue', async () => {
  const { defineComponent, h } = await import('vue')
  const { useI18n } = await import('vue-i18n')
  const { getActivePinia } = await import('pinia')
  return {
    default: defineComponent({
      setup() {
        seen.mountedWith = { i18n: !!useI18n(), pinia: !!getActivePinia() }
        seen.initBeforeMount = seen.init !== null
        return () => h('p', { id: 'root' }, 'root')
      },
    }),
  }
})

it('starts the hotkey service first, mounts at once while it is still starting, and logs its failure', async () => {
  document.body.innerHTML = '<div id="app"></div>'
  const error = vi.spyOn(console, 'error').mockImplementation(() => {})
  await import('../main.js')
  expect(document.querySelector('#root')).not.toBeNull()
  expect(seen.mountedWith).toEqual({ i18n: true, pinia: true })
  expect(seen.initBeforeMount).toBe(true)
  await flushPromises()
  expect(typeof seen.init).toBe('function') // init was called and is still pending
  seen.init('no facility')
  await flushPromises()
  expect(error).toHaveBeenCalledWith('Failed to initialize global shortcut service:', 'no facility')
})
