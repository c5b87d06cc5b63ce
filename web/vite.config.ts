/// <reference types="vitest/config" />
import { defineConfig } from 'vite'

export default defineConfig({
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
