// Records of a document that the editor cannot hold. A shape whose geometry cannot be worked out
// throws wherever the canvas measures it, and the first render that does so takes the whole
// editor down until the page reloads; a shape whose parents run in a circle sends every walk up
// its chain round for ever; an asset the schema refuses makes the editor refuse the whole
// document. A document must therefore not bring any of them in.

import type { Editor, TLRecord, TLShape, TLShapeId } from 'tldraw'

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

type StoredRecords = Record<string, TLRecord>

// An asset the schema refuses (a source the page may not load, such as a file: address) makes
// the editor refuse the whole document. Checked on records already migrated to the editor's schema.
function refusedAssetIds(editor: Editor, records: StoredRecords): Set<string> {
  const refused = new Set<string>()
  for (const record of Object.values(records)) {
    if (record.typeName !== 'asset') continue
    try {
      editor.store.schema.validateRecord(editor.store, record, 'initialize', null)
    } catch {
      refused.add(record.id)
    }
  }
  return refused
}

const parentOf = (records: StoredRecords, shape: TLShape): TLShape | undefined => {
  const parent = records[shape.parentId]
  return parent?.typeName === 'shape' ? parent : undefined
}

/**
 * The records of a stored document (`{id: record}`, migrated to the editor's schema) that must not
 * reach the editor: assets it refuses and the shapes that show them; shapes whose chain of parents
 * runs in a circle (a shape that is its own parent, two that hold each other), which every walk up
 * the chain follows for ever; the shapes those hold; and the bindings that join any of them.
 */
export function recordsToLeaveOut(editor: Editor, records: StoredRecords): Set<string> {
  const leftOut = refusedAssetIds(editor, records)
  const shapes = Object.values(records).filter((record): record is TLShape => record.typeName === 'shape')
  for (const shape of shapes) {
    const assetId = (shape.props as { assetId?: unknown }).assetId
    if (typeof assetId === 'string' && leftOut.has(assetId)) leftOut.add(shape.id)
  }
  // Each shape's chain is walked once: `settled` holds the verdict of every shape already passed.
  const settled = new Map<string, boolean>()
  for (const shape of shapes) {
    const chain: string[] = []
    const onChain = new Set<string>()
    let verdict = false
    for (let at: TLShape | undefined = shape; at; at = parentOf(records, at)) {
      const known = settled.get(at.id)
      if (known !== undefined) {
        verdict = known
        break
      }
      if (onChain.has(at.id) || leftOut.has(at.id)) {
        verdict = true
        break
      }
      chain.push(at.id)
      onChain.add(at.id)
    }
    for (const id of chain) {
      settled.set(id, verdict)
      if (verdict) leftOut.add(id)
    }
  }
  for (const record of Object.values(records)) {
    if (record.typeName !== 'binding') continue
    if (leftOut.has(record.fromId) || leftOut.has(record.toId)) leftOut.add(record.id)
  }
  return leftOut
}
