// The light or dark look. The choice is kept in web storage under "theme"
// ("dark" or "light"); with nothing stored the system's preference at the time
// of `initTheme` decides. Applying puts the class "dark" on the document's root
// element, which turns on the dark variants of the whole page.
import { defineStore } from 'pinia'
import { ref } from 'vue'

const KEY = 'theme'

function systemPrefersDark() {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-color-scheme: dark)').matches
}

export const useThemeStore = defineStore('theme', () => {
  const isDarkMode = ref(false)

  function apply() {
    document.documentElement.classList.toggle('dark', isDarkMode.value)
  }

  function setTheme(name) {
    isDarkMode.value = name === 'dark'
    localStorage.setItem(KEY, name)
    apply()
  }

  function toggleTheme() {
    isDarkMode.value = !isDarkMode.value
    localStorage.setItem(KEY, isDarkMode.value ? 'dark' : 'light')
    apply()
  }

  function initTheme() {
    const stored = localStorage.getItem(KEY)
    isDarkMode.value = stored ? stored === 'dark' : systemPrefersDark()
    apply()
  }

  return { isDarkMode, setTheme, toggleTheme, initTheme }
})
