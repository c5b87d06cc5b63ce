// A real tldraw Editor configured like the app's <Tldraw>, without the React UI.
import {
  AssetRecordType,
  Editor,
  createTLStore,
  defaultBindingUtils,
  defaultShapeTools,
  defaultShapeUtils,
  defaultTools,
  type TLAsset,
  type TLEditorOptions,
  type TLPointerEventInfo,
  type TLShape,
  type TldrawOptions,
} from 'tldraw'
import { customShapeUtils, userStore } from './canvasConfig'
import type { ManagedAsset } from './generated/pageContract'

// `textOptions` are what <Tldraw> supplies for rich text; shapes with labels are measured through them.
export function createTestEditor(
  options: Partial<TldrawOptions> = {},
  textOptions?: TLEditorOptions['textOptions'],
): Editor {
  // WebKit gives the app empty web storage on every launch; tldraw keeps its default
  // user id there, so each test editor starts like a fresh launch.
  localStorage.clear()
  const shapeUtils = [...defaultShapeUtils, ...customShapeUtils]
  const store = createTLStore({ shapeUtils, bindingUtils: defaultBindingUtils, users: userStore })
  const container = document.createElement('div')
  document.body.appendChild(container)
  return new Editor({
    store,
    shapeUtils,
    bindingUtils: defaultBindingUtils,
    tools: [...defaultTools, ...defaultShapeTools],
    getContainer: () => container,
    initialState: 'select',
    options,
    textOptions,
  })
}

/** An image or video asset record ("asset:" + `key`) as the editor stores one; a video is animated. */
export function mediaAsset(
  type: 'image' | 'video',
  key: string,
  src: string | null,
  extra: { name?: string; w?: number; h?: number; meta?: TLAsset['meta'] } = {},
): TLAsset {
  return {
    id: AssetRecordType.createId(key),
    type,
    typeName: 'asset',
    props: {
      name: extra.name ?? '',
      src,
      w: extra.w ?? 10,
      h: extra.h ?? 10,
      mimeType: type === 'image' ? 'image/png' : 'video/mp4',
      isAnimated: type === 'video',
    },
    meta: extra.meta ?? {},
  } as TLAsset
}

/** A file the native side imported into the workspace's assets, as it hands it to the page. */
export function managedAsset(name: string, width: number, height: number, isVideo = false): ManagedAsset {
  return {
    url: `http://localhost:5001/assets/${name}`,
    name,
    width,
    height,
    mimeType: isVideo ? 'video/mp4' : 'image/png',
    isVideo,
    originalLocationPath: `/home/someone/${name}`,
  }
}

// The left-button pointer event the editor gets from the canvas, or from `shape` when one is named.
export function pointerEvent(
  name: 'pointer_down' | 'pointer_move' | 'pointer_up',
  x: number,
  y: number,
  shape?: TLShape,
): TLPointerEventInfo {
  return {
    type: 'pointer',
    name,
    ...(shape ? { target: 'shape', shape } : { target: 'canvas' }),
    point: { x, y, z: 0.5 },
    pointerId: 1,
    button: 0,
    isPen: false,
    shiftKey: false,
    altKey: false,
    ctrlKey: false,
    metaKey: false,
    accelKey: false,
  }
}
