// Vitest for the JS side of the global-shortcut, http and updater plugins. Run
// from web/, whose node_modules it uses:
//   npx vitest run --config ../tests/plugins2/web/vitest.config.mjs
import { fileURLToPath } from 'node:url'

const here = fileURLToPath(new URL('.', import.meta.url))
const web = fileURLToPath(new URL('../../../web/', import.meta.url))

export default {
  root: web,
  server: { fs: { allow: [web, here] } },
  // As in web/vite.config.js: limits that only catch a hang on a loaded machine.
  test: { environment: 'jsdom', dir: here, include: ['**/*.test.js'], testTimeout: 120_000, hookTimeout: 120_000 },
}
