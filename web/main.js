// The page's start-up script: the UI translator, the store container and the
// application with its root window, then the hotkey service's start (begun
// before the mount, not waited for) and the mount. It waits for nothing before
// mounting: the window is drawn at once and the root window fills it as the
// store starts.
import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'
import { i18n } from './shell/i18n/ui.js'
import { globalShortcutService } from './shell/services/globalShortcut.js'
import './shell/style.css'

const pinia = createPinia()
const app = createApp(App)
app.use(pinia)
app.use(i18n)

// The async wrapper calls init() here and now, and turns a throw into a
// rejection, so that a failure is only logged.
;(async () => globalShortcutService.init())()
  .catch((error) => console.error('Failed to initialize global shortcut service:', error))

app.mount('#app')
