/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Set at build time only; absent in builds made without a key. */
  readonly VITE_TLDRAW_LICENSE_KEY?: string
}

interface ImportMeta {
  readonly env: ImportMetaEnv
}
