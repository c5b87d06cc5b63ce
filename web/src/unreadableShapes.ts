// Shapes in the store that the editor cannot draw. A shape whose geometry cannot be worked out
// throws wherever the canvas measures it, and the first render that does so takes the whole
// editor down until the page reloads; a document must therefore not bring one in.

import type { Editor, TLShape, TLShapeId } from 'tldraw'

// Stroke points are stored as base64 text: the first point as three 32-bit floats (16
// characters), every further point as three 16-bit deltas (8 characters). Text of any other
// length ends inside a point, and reading that point runs past the data (or, where a decoder
// pads, reads bytes that were never written).
const FIRST_POINT_CHARS = 16
const FURTHER_POINT_CHARS = 8
const BASE64 = /^[A-Za-z0-9+/]*$/

function pathHoldsWholePoints(path: unknown): boolean {
  if (typeof path !== 'string' || !BASE64.test(path)) return false
  if (path.length === 0) return true
  return path.length >= FIRST_POINT_CHARS && (path.length - FIRST_POINT_CHARS) % FURTHER_POINT_CHARS === 0
}

function strokesAreWhole(shape: TLShape): boolean {
  const segments = (shape.props as { segments?: unknown }).segments
  if (!Array.isArray(segments)) return true
  return segments.every((segment) => pathHoldsWholePoints((segment as { path?: unknown })?.path))
}

function isDrawable(editor: Editor, shape: TLShape): boolean {
  if (!strokesAreWhole(shape)) return false
  try {
    editor.getShapePageBounds(shape)
    return true
  } catch {
    return false
  }
}

/** The ids of every shape, on any page, whose geometry the editor cannot work out. */
export function unreadableShapeIds(editor: Editor): TLShapeId[] {
  const ids: TLShapeId[] = []
  for (const record of editor.store.allRecords()) {
    if (record.typeName === 'shape' && !isDrawable(editor, record)) ids.push(record.id)
  }
  return ids
}
