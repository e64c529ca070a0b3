import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

// The build output in dist/ is embedded into the program and served from
// pellorin://localhost; the dev server is only for working on the page.
export default defineConfig({
  plugins: [vue()],
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: { outDir: 'dist', emptyOutDir: true, target: 'es2021', assetsInlineLimit: 4096 },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.js'],
    setupFiles: ['tests/support/setup.js'],
  },
})
