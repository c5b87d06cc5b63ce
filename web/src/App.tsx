import { getAssetUrlsByImport } from '@tldraw/assets/imports.vite'
import { Tldraw } from 'tldraw'
import { connectEditor } from './bridge'
import { customShapeUtils, userStore } from './canvasConfig'

// The identity formatter keeps the URLs Vite resolved against the page. The default
// formatter prefixes "/" and turns "app-bundle://app/assets/x" into
// "app-bundle://app/app-bundle://app/assets/x", so fonts and icons would fail to load.
const assetUrls = getAssetUrlsByImport((url) => url)

const licenseKey = import.meta.env.VITE_TLDRAW_LICENSE_KEY || undefined

export function App() {
  // No persistenceKey: the native side owns saving and loading documents.
  return (
    <Tldraw
      assetUrls={assetUrls}
      shapeUtils={customShapeUtils}
      users={userStore}
      licenseKey={licenseKey}
      onMount={connectEditor}
    />
  )
}
