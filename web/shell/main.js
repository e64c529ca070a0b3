// The page's start-up script: the UI translator, the store container and the
// application with its root window, then the hotkey service's start (not
// waited for) and the mount. It waits for nothing before mounting: the window
// is drawn at once and the root window fills it as the store starts.
import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'
import { i18n } from './i18n/ui.js'
import './style.css'

// The hotkey service, when it is part of the build.
const shortcutModules = import.meta.glob('./services/globalShortcut.js', { eager: true })
const globalShortcutService = Object.values(shortcutModules)[0]?.globalShortcutService

const pinia = createPinia()
const app = createApp(App)
app.use(pinia)
app.use(i18n)

if (globalShortcutService) {
  Promise.resolve()
    .then(() => globalShortcutService.init())
    .catch((error) => console.error('Failed to initialize global shortcut service:', error))
}

app.mount('#app')
