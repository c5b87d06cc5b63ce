import { getAssetUrlsByImport } from '@tldraw/assets/imports.vite'
import { useEffect } from 'react'
import { type TLComponents, Tldraw, useToasts } from 'tldraw'
import { connectEditor } from './bridge'
import { canvasOptions, customShapeUtils, userStore } from './canvasConfig'
import { setNotice, tellPerson } from './notices'
import { videoPlaybackNotice } from './videoPlayback'

// The identity formatter keeps the URLs Vite resolved against the page. The default
// formatter prefixes "/" and turns "app-bundle://app/assets/x" into
// "app-bundle://app/app-bundle://app/assets/x", so fonts and icons would fail to load.
const assetUrls = getAssetUrlsByImport((url) => url)

const licenseKey = import.meta.env.VITE_TLDRAW_LICENSE_KEY || undefined

// What the page tells the person (files it could not place, shapes of a document it could not
// show, a page too full for a result) appears as a toast.
function Notices() {
  const { addToast, removeToast } = useToasts()
  useEffect(
    () =>
      setNotice(
        (title, description, keepOpen, id) => addToast({ id, title, description, keepOpen, severity: 'warning' }),
        removeToast,
      ),
    [addToast, removeToast],
  )
  return null
}

// Asked once a start, after Notices has set the way the person is told; the notice stays, as the
// videos stay hidden until the machine has what plays them.
function VideoPlaybackCheck() {
  useEffect(() => {
    const notice = videoPlaybackNotice(document.createElement('video'))
    if (notice) tellPerson(...notice, true)
  }, [])
  return null
}

// The window's own toolbars choose tools, pages and zoom, and its menus undo and arrange: the
// editor's versions of them would stand twice on screen, partly hidden under the native ones. The
// context menu, the style panel, text and media toolbars, dialogs and toasts stay.
const components: TLComponents = {
  ActionsMenu: null,
  DebugMenu: null,
  DebugPanel: null,
  HelpMenu: null,
  MainMenu: null,
  MenuPanel: null,
  Minimap: null,
  NavigationPanel: null,
  PageMenu: null,
  QuickActions: null,
  SharePanel: null,
  Toolbar: null,
  TopPanel: null,
  ZoomMenu: null,
}

export function App() {
  // No persistenceKey: the native side owns saving and loading documents.
  return (
    <Tldraw
      assetUrls={assetUrls}
      shapeUtils={customShapeUtils}
      users={userStore}
      licenseKey={licenseKey}
      options={canvasOptions}
      components={components}
      onMount={connectEditor}
    >
      <Notices />
      <VideoPlaybackCheck />
    </Tldraw>
  )
}
