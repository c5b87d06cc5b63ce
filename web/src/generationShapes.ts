// The shapes of running generation jobs: each job's placeholder, addressed by the job's
// interaction id only, and the text and video shapes of finished results (images are in
// imageShape.ts).
import {
  createShapeId,
  toRichText,
  type Editor,
  type TLShapeId,
} from 'tldraw'
import type { AssetSource, PlaceholderBounds, RemovedPlaceholder } from './generated/pageContract'
import { outsideHistory, placeholderRemoved } from './generationHistory'
import { createMediaShape, type MediaPlacement } from './imageShape'
import { RESULT_KEPT, requireRoomForOne } from './pageRoom'
import { PLACEHOLDER_TYPE, type PlaceholderShape } from './placeholder'

// Interaction ids arrive upper-case; a document may hold them in either case.
const jobKey = (interactionId: string) => interactionId.toUpperCase()

/** The placeholders on every page of the document. */
function* placeholders(editor: Editor): Generator<PlaceholderShape> {
  for (const record of editor.store.allRecords()) {
    if (record.typeName === 'shape' && record.type === PLACEHOLDER_TYPE) yield record as PlaceholderShape
  }
}

/** The job's placeholder on any page of the document, if it has one. */
export function findPlaceholder(editor: Editor, interactionId: string): PlaceholderShape | undefined {
  const job = jobKey(interactionId)
  for (const shape of placeholders(editor)) {
    if (jobKey(shape.props.interactionId) === job) return shape
  }
  return undefined
}

function requireFrame(x: number, y: number, width: number, height: number): void {
  if (![x, y, width, height].every(Number.isFinite) || width <= 0 || height <= 0) {
    throw new Error(`no place for a shape at ${x}, ${y} sized ${width} × ${height}`)
  }
}

export function createPlaceholder(
  editor: Editor,
  frame: { x: number; y: number; width: number; height: number },
  interactionId: string,
  statusMessage: string,
): TLShapeId {
  const { x, y, width, height } = frame
  requireFrame(x, y, width, height)
  // A job reports its start once; a repeated start keeps the one placeholder.
  const existing = findPlaceholder(editor, interactionId)
  if (existing) {
    outsideHistory(editor, () =>
      editor.updateShape<PlaceholderShape>({ id: existing.id, type: PLACEHOLDER_TYPE, props: { statusMessage } }),
    )
    return existing.id
  }
  requireRoomForOne(editor, RESULT_KEPT)
  const id = createShapeId()
  outsideHistory(editor, () =>
    editor.createShape<PlaceholderShape>({
      id,
      type: PLACEHOLDER_TYPE,
      x,
      y,
      props: {
        w: width,
        h: height,
        interactionId,
        statusMessage,
        isError: false,
        isRetryable: false,
        provider: '',
        elapsedTime: '',
      },
    }),
  )
  return id
}

/** Changes the job's placeholder; false when the job has none. */
export function updatePlaceholder(
  editor: Editor,
  interactionId: string,
  props: Partial<PlaceholderShape['props']>,
): boolean {
  const shape = findPlaceholder(editor, interactionId)
  if (!shape) return false
  // The placeholder is the native side's, whatever the user locked.
  outsideHistory(editor, () => editor.updateShape<PlaceholderShape>({ id: shape.id, type: PLACEHOLDER_TYPE, props }))
  return true
}

/**
 * Shows how long the job has run; false when the job has none. The running time is no edit of the
 * user's: it neither starts a save nor becomes a step of undo (a tick a second of every running job
 * would otherwise save the document each time and fill the undo history).
 */
export function showElapsedTime(editor: Editor, interactionId: string, elapsedTime: string): boolean {
  let shown = false
  editor.store.mergeRemoteChanges(() => {
    shown = updatePlaceholder(editor, interactionId, { elapsedTime })
  })
  return shown
}

/** Where the placeholder stands, in page coordinates, and what holds it. */
function placeholderBounds(editor: Editor, shape: PlaceholderShape): PlaceholderBounds {
  const point = editor.getShapePageTransform(shape.id).point()
  const pageId = editor.getAncestorPageId(shape)
  return {
    x: point.x,
    y: point.y,
    width: shape.props.w,
    height: shape.props.h,
    parentId: shape.parentId,
    ...(pageId && { pageId }),
  }
}

/** Deletes the job's placeholder and answers where it stood, in page coordinates. */
export function removePlaceholder(editor: Editor, interactionId: string): PlaceholderBounds | null {
  return removePlaceholders(editor, [interactionId])[0]?.bounds ?? null
}

/**
 * Deletes the placeholders of these jobs, found in one pass over the document, as one change, and
 * answers where each stood. A large document's every change costs the editor and the save that
 * follows it, so many placeholders (those a load finds stale) go at once.
 */
export function removePlaceholders(editor: Editor, interactionIds: string[]): RemovedPlaceholder[] {
  const wanted = new Set(interactionIds.map(jobKey))
  const found = new Map<string, PlaceholderShape>()
  for (const shape of placeholders(editor)) {
    const job = jobKey(shape.props.interactionId)
    if (wanted.has(job) && !found.has(job)) found.set(job, shape)
  }
  // In the order asked.
  const removed: RemovedPlaceholder[] = []
  for (const interactionId of interactionIds) {
    const shape = found.get(jobKey(interactionId))
    if (shape) removed.push({ interactionId, bounds: placeholderBounds(editor, shape) })
  }
  if (found.size > 0) {
    const ids = [...found.values()].map((shape) => shape.id)
    outsideHistory(editor, () => editor.deleteShapes(ids))
    ids.forEach(placeholderRemoved)
  }
  return removed
}

export function createTextShape(
  editor: Editor,
  text: string,
  x: number,
  y: number,
  width: number,
  interactionId: string,
): TLShapeId {
  requireFrame(x, y, width, 1)
  requireRoomForOne(editor, RESULT_KEPT)
  const id = createShapeId()
  editor.createShape({
    id,
    type: 'text',
    x,
    y,
    props: { richText: toRichText(text), w: width, autoSize: false },
    meta: { kivoDenInteractionId: interactionId },
  })
  return id
}

/** Adds the video as an asset of its own and a video shape showing it; returns the shape's id. */
export function createVideoShape(
  editor: Editor,
  source: AssetSource,
  name: string,
  placement: MediaPlacement,
): TLShapeId {
  return createMediaShape(editor, 'video', source, name, placement, {
    kivoDenInteractionId: placement.interactionId,
    placeholderSized: placement.placeholderSized,
  })
}
