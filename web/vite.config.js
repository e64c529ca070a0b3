import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

// vue-i18n imports all of Vue as one namespace object only to read
// getCurrentInstance from it by a computed key. A namespace read that way keeps
// every export of Vue in the bundle, used or not (11 KB of the embedded,
// compressed front end). It gets an object with that one function in its place;
// Vue has no export "currentInstance", so the lookup takes the same branch.
const VUE_I18N_NAMESPACE = "import * as Vue from 'vue';"
const vueI18nNamedImport = {
  name: 'vue-i18n-named-import',
  apply: 'build',
  transform(code, id) {
    if (!/[\\/]vue-i18n[\\/]dist[\\/]vue-i18n\.mjs$/.test(id)) return null
    if (!code.includes(VUE_I18N_NAMESPACE)) this.error(`vue-i18n no longer has "${VUE_I18N_NAMESPACE}": see vite.config.js`)
    const named = "import { getCurrentInstance as vueGetCurrentInstance } from 'vue'; const Vue = { getCurrentInstance: vueGetCurrentInstance };"
    return { code: code.replace(VUE_I18N_NAMESPACE, named), map: null }
  },
}

// The translators make their texts ready with their own compiler
// (shell/i18n/messageFormat.js), so vue-i18n's general message compiler is
// left out of the build. The tests keep it, to hold the two to the same texts.
const withoutMessageCompiler = {
  name: 'without-message-compiler',
  apply: 'build',
  config: () => ({ define: { __INTLIFY_DROP_MESSAGE_COMPILER__: 'true' } }),
}

// The build output in dist/ is embedded into the program and served from
// pellorin://localhost; the dev server is only for working on the page.
export default defineConfig({
  plugins: [
    vue(),
    vueI18nNamedImport,
    withoutMessageCompiler,
  ],
  resolve: {
    alias: {
      // vuedraggable's published entry is a UMD bundle that brings its own
      // copy of Vue with the template compiler and core-js; its ES module
      // source uses the application's Vue and SortableJS instead.
      vuedraggable: fileURLToPath(new URL('./node_modules/vuedraggable/src/vuedraggable.js', import.meta.url)),
    },
  },
  // vue-i18n runs in composition mode only: its legacy API, its global
  // components and the devtools hooks stay out of the bundle.
  define: {
    __VUE_I18N_LEGACY_API__: 'false',
    __VUE_I18N_FULL_INSTALL__: 'false',
    __INTLIFY_PROD_DEVTOOLS__: 'false',
    __VUE_PROD_DEVTOOLS__: 'false',
  },
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2021',
    // Terser's output compresses about 1 KB smaller than the default
    // minifier's, with the program's Brotli as the front end is embedded.
    minify: 'terser',
    assetsInlineLimit: 4096,
  },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.js'],
    setupFiles: ['tests/support/setup.js'],
    // Limits that only catch a hang. Every rule about time is tested with fake
    // timers; what is left is work (a file's first import and compile, the
    // largest sheets) that on a loaded 2-core machine takes well over the
    // defaults of 5 s (the slowest case took 23 s there).
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
})
