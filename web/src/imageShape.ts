import {
  AssetRecordType,
  createShapeId,
  isShapeId,
  type Editor,
  type JsonObject,
  type TLParentId,
  type TLShapeId,
  type VecLike,
} from 'tldraw'
import type { AssetSource } from './generated/pageContract'
import { RESULT_KEPT, requireRoomForOne } from './pageRoom'

/** Where a new image goes, in page coordinates, and what the native side knows of it. */
export interface ImagePlacement {
  x: number
  y: number
  width: number
  height: number
  /** The job that made the image. */
  interactionId: string
  isPlaceholder: boolean
  /** The image was fitted into its job's placeholder. */
  placeholderSized: boolean
  /** The shape or page that held the placeholder, when it is still there. */
  parentId: string | null
  /** The page that held the placeholder, when it is still there. */
  pageId: string | null
}

// A placeholder's frame or page may have gone while its job ran; the image then lands on the
// page that is open.
export function parentFor(editor: Editor, parentId: string | null, pageId: string | null): TLParentId {
  for (const id of [parentId, pageId]) {
    if (typeof id !== 'string') continue
    const record = editor.store.get(id as TLParentId)
    if (record && (record.typeName === 'page' || record.typeName === 'shape')) return record.id
  }
  return editor.getCurrentPageId()
}

/** Adds the image as an asset of its own and an image shape showing it; returns the shape's id. */
export function createImageShape(
  editor: Editor,
  source: AssetSource,
  name: string,
  placement: ImagePlacement,
): TLShapeId {
  return createMediaShape(editor, 'image', source, name, placement, {
    kivoDenInteractionId: placement.interactionId,
    isPlaceholder: placement.isPlaceholder,
    placeholderSized: placement.placeholderSized,
  })
}

/** Where a new image or video goes; an image also says whether it stands for a running job. */
export type MediaPlacement = Omit<ImagePlacement, 'isPlaceholder'>

/**
 * Adds the file as an asset of its own and a shape of the same kind showing it, at the placement
 * in its parent's space; returns the shape's id.
 */
export function createMediaShape(
  editor: Editor,
  kind: 'image' | 'video',
  source: AssetSource,
  name: string,
  placement: MediaPlacement,
  meta: JsonObject,
): TLShapeId {
  if (source?.type !== 'dataUrl' && source?.type !== 'assetUrl') {
    throw new Error('expected a source of type dataUrl or assetUrl')
  }
  const { x, y, width, height } = placement
  if (![x, y, width, height].every(Number.isFinite) || width <= 0 || height <= 0) {
    throw new Error(`no place for ${kind === 'image' ? 'an image' : 'a shape'} at ${x}, ${y} sized ${width} × ${height}`)
  }
  requireRoomForOne(editor, RESULT_KEPT)
  const parentId = parentFor(editor, placement.parentId, placement.pageId)
  const point: VecLike = isShapeId(parentId) ? editor.getPointInShapeSpace(parentId, { x, y }) : { x, y }
  const assetId = AssetRecordType.createId()
  const shapeId = createShapeId()
  editor.createAssets([
    {
      id: assetId,
      typeName: 'asset',
      type: kind,
      props: { name, src: source.src, w: width, h: height, mimeType: source.mimeType, isAnimated: kind === 'video' },
      meta: {},
    },
  ])
  try {
    editor.createShape({
      id: shapeId,
      type: kind,
      parentId,
      x: point.x,
      y: point.y,
      props: { assetId, w: width, h: height },
      meta,
    })
  } catch (error) {
    // No asset without the shape that shows it.
    editor.deleteAssets([assetId])
    throw error
  }
  return shapeId
}
