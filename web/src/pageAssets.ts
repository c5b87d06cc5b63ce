// Media the native side keeps for the page. An image or video the user brings in (paste, drop,
// the editor's own file insertion) arrives as a data URL: the page hands it over with
// "importAsset", the native side stores it as a workspace file and answers with its address, and
// the document then refers to the file instead of carrying the bytes. Facts the native side finds
// out about media (whether a video has sound, the time of its poster frame) are merged into meta.

import type { Editor, TLAsset, TLAssetId, TLShapeId } from 'tldraw'
import type { HydrationUpdate, VideoAssetInventoryItem } from './generated/pageContract'
import { postToNative } from './native'

function dataUrlOf(asset: TLAsset): string | null {
  if (asset.type !== 'image' && asset.type !== 'video') return null
  const src = asset.props.src
  return typeof src === 'string' && src.startsWith('data:') ? src : null
}

function offerForImport(asset: TLAsset): void {
  const dataUrl = dataUrlOf(asset)
  if (dataUrl === null) return
  const name = 'name' in asset.props && asset.props.name ? asset.props.name : undefined
  postToNative('importAsset', { assetId: asset.id, dataUrl, ...(name !== undefined && { name }) })
}

/**
 * Offers every image or video asset the user adds with a data URL, or points at a new one, to
 * the native side for storing. Loaded documents are remote changes and are left as they are.
 * Returns the function that stops it.
 */
export function startAssetImports(editor: Editor): () => void {
  const stopCreate = editor.sideEffects.registerAfterCreateHandler('asset', (asset, source) => {
    if (source === 'user') offerForImport(asset)
  })
  const stopChange = editor.sideEffects.registerAfterChangeHandler('asset', (previous, next, source) => {
    if (source !== 'user') return
    const before = 'src' in previous.props ? previous.props.src : null
    const after = 'src' in next.props ? next.props.src : null
    if (before !== after) offerForImport(next)
  })
  return () => {
    stopCreate()
    stopChange()
  }
}

/**
 * The asset's bytes are now a workspace file at `url`. Not an edit the user could undo, yet part
 * of the document: the next save writes the address instead of the data URL. An asset that was
 * removed, or that points elsewhere by now, is left alone.
 */
export function assetImported(editor: Editor, assetId: string, url: string): void {
  const asset = editor.getAsset(assetId as TLAssetId)
  if (!asset || dataUrlOf(asset) === null) return
  editor.run(() => editor.updateAssets([{ ...asset, props: { ...asset.props, src: url } }]), {
    history: 'ignore',
  })
}

/**
 * Merges each update's meta into its asset and its shape. Marked as a remote change: these are
 * facts about the media, not edits, so they neither make an undo entry nor start a save.
 */
export function hydrateShapes(editor: Editor, updates: HydrationUpdate[]): void {
  editor.store.mergeRemoteChanges(() => {
    for (const update of updates) {
      if (update.assetId !== undefined && update.assetMeta !== undefined) {
        const asset = editor.getAsset(update.assetId as TLAssetId)
        if (asset) editor.updateAssets([{ ...asset, meta: { ...asset.meta, ...update.assetMeta } }])
      }
      if (update.shapeId !== undefined && update.shapeMeta !== undefined) {
        const shape = editor.getShape(update.shapeId as TLShapeId)
        if (shape) {
          editor.run(
            () => editor.updateShape({ id: shape.id, type: shape.type, meta: { ...shape.meta, ...update.shapeMeta } }),
            { ignoreShapeLock: true },
          )
        }
      }
    }
  })
}

/** Answers with the message "videoAssetInventory": the document's video assets. */
export function sendVideoAssets(editor: Editor, reason: string): void {
  const assets: VideoAssetInventoryItem[] = []
  for (const asset of editor.getAssets()) {
    if (asset.type !== 'video') continue
    const hasAudio = asset.meta.kivoHasAudio
    assets.push({
      assetId: asset.id,
      mimeType: asset.props.mimeType ?? '',
      ...(asset.props.src && { src: asset.props.src }),
      ...(typeof hasAudio === 'boolean' && { kivoHasAudio: hasAudio }),
    })
  }
  postToNative('videoAssetInventory', { reason, assets })
}
