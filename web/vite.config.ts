/// <reference types="vitest/config" />
import { execFileSync } from 'node:child_process'
import { fileURLToPath } from 'node:url'
import { defineConfig, type Plugin } from 'vite'

// The page's types for its messages and functions come from the contract shared with the native
// side. Writing them when the configuration loads serves `vite build` and `vitest` alike, also when
// they are run by hand rather than through the package scripts.
function pageContract(): Plugin {
  return {
    name: 'page-contract',
    config() {
      execFileSync(
        process.execPath,
        [
          fileURLToPath(new URL('../scripts/page-contract.mjs', import.meta.url)),
          'ts',
          fileURLToPath(new URL('./src/generated/pageContract.ts', import.meta.url)),
        ],
        { stdio: 'inherit' },
      )
    },
  }
}

export default defineConfig({
  plugins: [pageContract()],
  // The page is served from the app's resources under a custom URL scheme, so every
  // URL the build writes must resolve relative to index.html, never to a host root.
  base: './',
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    // Keep every tldraw asset (fonts, icon sprite, translations) a real file: the icon
    // sprite is addressed by #fragment and the native side serves files, not data URLs.
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      onwarn(warning, warn) {
        // "use client" markers in tldraw's UI dependencies mean nothing in a page that
        // only ever renders in the browser; they would bury real warnings.
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE') return
        warn(warning)
      },
    },
  },
  test: {
    environment: 'happy-dom',
  },
})
