// Media the native side imported into the workspace (chosen, dropped or pasted files) and content
// pasted from the application's own clipboard, placed on the canvas.
import {
  AssetRecordType,
  createShapeId,
  type Editor,
  type TLAsset,
  type TLAssetId,
  type TLContent,
  type TLShapeId,
} from 'tldraw'
import type { ManagedAsset, PastedAssetUpdate } from './generated/pageContract'
import { postToNative } from './native'
import { tellPerson } from './notices'
import { noRoomFor } from './pageRoom'

export const NOTHING_PLACED = 'Nothing was placed'
export const ONLY_MEDIA = 'Only image and video files can be put on the canvas.'

/** The largest side a placed file gets on the page; larger media are scaled down to it. */
export const MAX_PLACED_SIDE = 1024
/** The space between files placed side by side. */
const GAP = 20

function placedSize(asset: ManagedAsset): { w: number; h: number } {
  const width = asset.width > 0 ? asset.width : 1
  const height = asset.height > 0 ? asset.height : 1
  const scale = Math.min(1, MAX_PLACED_SIDE / Math.max(width, height))
  return { w: width * scale, h: height * scale }
}

/**
 * Adds an asset and a shape for each file, side by side in a row centred on the view point (x, y),
 * selects them and reports the drop's outcome. An empty list places nothing and reports why.
 */
export function createShapesFromAssetUrls(editor: Editor, assets: ManagedAsset[], x: number, y: number): void {
  if (assets.length === 0) {
    postToNative('dropFailed', { message: 'No image or video could be imported' })
    tellPerson(NOTHING_PLACED, ONLY_MEDIA)
    return
  }
  if (![x, y].every(Number.isFinite)) throw new Error(`no place at ${x}, ${y}`)
  // The editor would drop the shapes and keep their assets.
  const full = noRoomFor(editor, assets.length)
  if (full !== null) {
    postToNative('dropFailed', { message: full })
    tellPerson(NOTHING_PLACED, `${full} Delete shapes or open another page, then drop the files again.`)
    return
  }
  const sizes = assets.map(placedSize)
  const totalWidth = sizes.reduce((sum, size) => sum + size.w, 0) + GAP * (sizes.length - 1)
  const centre = editor.screenToPage({ x, y })
  let left = centre.x - totalWidth / 2
  const assetIds: TLAssetId[] = []
  const shapeIds: TLShapeId[] = []
  // One step of undo of its own, as every edit of the person's.
  editor.markHistoryStoppingPoint('drop')
  editor.run(() => {
    assets.forEach((asset, index) => {
      const { w, h } = sizes[index]
      const kind = asset.isVideo ? 'video' : 'image'
      const assetId = AssetRecordType.createId()
      const shapeId = createShapeId()
      editor.createAssets([
        {
          id: assetId,
          typeName: 'asset',
          type: kind,
          props: {
            name: asset.name,
            src: asset.url,
            w: asset.width,
            h: asset.height,
            mimeType: asset.mimeType,
            isAnimated: asset.isVideo,
          },
          meta: {},
        },
      ])
      editor.createShape({ id: shapeId, type: kind, x: left, y: centre.y - h / 2, props: { assetId, w, h } })
      assetIds.push(assetId)
      shapeIds.push(shapeId)
      left += w + GAP
    })
    editor.select(...shapeIds)
  })
  postToNative('dropComplete', { assetIds, shapeIds })
}

/** The page's own media picker: the chosen files go in through the editor's own file handling. */
export function insertMediaWithPicker(editor: Editor, doc: Document = document): void {
  const input = doc.createElement('input')
  input.type = 'file'
  input.accept = 'image/*,video/*'
  input.multiple = true
  input.addEventListener('change', () => {
    const files = Array.from(input.files ?? [])
    if (files.length === 0) return
    void editor.putExternalContent({ type: 'files', files, point: editor.getViewportPageBounds().center })
  })
  input.click()
}

function isContent(value: unknown): value is TLContent {
  if (typeof value !== 'object' || value === null) return false
  const content = value as Record<string, unknown>
  return Array.isArray(content.shapes) && Array.isArray(content.rootShapeIds) && Array.isArray(content.assets)
}

/**
 * Pastes content the canvas copied (the editor's content as JSON), its assets pointed at their
 * addresses in this workspace, and selects it.
 */
export function pasteContent(editor: Editor, clipboardData: string, updates: PastedAssetUpdate[]): void {
  const value: unknown = JSON.parse(clipboardData)
  if (!isContent(value)) throw new Error('the clipboard data holds no canvas content')
  // The editor would refuse it with a notice of its own; this one says what to do.
  const full = noRoomFor(editor, value.shapes.length)
  if (full !== null) {
    tellPerson(NOTHING_PLACED, `${full} Delete shapes or open another page, then paste again.`)
    throw new Error(full)
  }
  const urls = new Map(updates.map((update) => [update.assetId, update.newUrl]))
  const content: TLContent = {
    ...value,
    assets: value.assets.map((asset): TLAsset => {
      const url = urls.get(asset.id)
      if (url === undefined) return asset
      return { ...asset, props: { ...asset.props, src: url } } as TLAsset
    }),
  }
  editor.markHistoryStoppingPoint('paste')
  editor.putContentOntoCurrentPage(content, { select: true })
}
