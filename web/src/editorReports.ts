// Tells the native side what its toolbar and menus show of the editor: the selection and its
// bounds, the zoom, the tool, the geometric shape kind, the shape count, the pages and whether a
// text is being edited. Each report is posted when the editor starts reporting and then whenever
// its body changes, never twice with the same body.

import { GeoShapeGeoStyle, react, type Editor, type TLShape } from 'tldraw'
import { buildPagesState } from './editorState'
import type { JsonObject, MessageBody, MessageName } from './generated/pageContract'
import { postToNative } from './native'

/**
 * A shape's record as the native side reads it; a group carries its children under "innerShapes".
 * An image or video keeps only its asset's id, while a job needs the media itself: the report adds
 * the asset's source as "resolvedSrc" (an address on the asset server, a workspace path or a data
 * URL) and its type as "mimeType". The document is left as it is.
 */
export function shapeReport(editor: Editor, shape: TLShape): JsonObject {
  const record = structuredClone(shape) as unknown as JsonObject
  if (shape.type === 'image' || shape.type === 'video') {
    const asset = shape.props.assetId ? editor.getAsset(shape.props.assetId) : undefined
    if (asset && (asset.type === 'image' || asset.type === 'video')) {
      const props = record.props as JsonObject
      if (asset.props.src) props.resolvedSrc = asset.props.src
      if (asset.props.mimeType) props.mimeType = asset.props.mimeType
    }
  }
  if (shape.type === 'group') {
    record.innerShapes = editor
      .getSortedChildIdsForParent(shape.id)
      .map((id) => editor.getShape(id))
      .filter((child): child is TLShape => child !== undefined)
      .map((child) => shapeReport(editor, child))
  }
  return record
}

/** The zoom as the native side's toolbar shows it: a whole percentage. */
export function zoomPercentage(editor: Editor): number {
  return Math.round(editor.getZoomLevel() * 100)
}

function reporter<K extends MessageName>(name: K, body: () => MessageBody<K>): () => void {
  let last: string | undefined
  return react(`report ${name}`, () => {
    const value = body()
    const text = JSON.stringify(value)
    if (text === last) return
    last = text
    postToNative(name, value)
  })
}

/** Starts the reports; the returned function stops them. */
export function startEditorReports(editor: Editor): () => void {
  const stops = [
    reporter('selectionHandler', () => editor.getSelectedShapes().map((shape) => shapeReport(editor, shape))),
    reporter('selectionBounds', () => {
      const bounds = editor.getSelectionPageBounds()
      return bounds && { x: bounds.x, y: bounds.y, width: bounds.w, height: bounds.h }
    }),
    reporter('zoomChanged', () => zoomPercentage(editor)),
    reporter('toolChanged', () => editor.getCurrentToolId()),
    reporter('geoShapeChanged', () => editor.getStyleForNextShape(GeoShapeGeoStyle)),
    reporter('shapeCount', () => editor.getCurrentPageShapeIds().size),
    reporter('canvasPages', () => buildPagesState(editor)),
    reporter('editingStateChanged', () => editor.getEditingShapeId() !== null),
  ]
  return () => {
    for (const stop of stops) stop()
  }
}
