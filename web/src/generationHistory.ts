// How what the native side does on its own, while the person works, meets the person's Undo and Redo.
//
// A job's placeholder, its progress and its leaving belong to the job, not to the person: they are
// no steps of undo and never join the person's step in progress (an Undo would otherwise take the
// person's last edit together with a placeholder, or bring a finished job's placeholder back). A
// placed result is the person's new content: each result is one step of its own, so that the first
// Undo after it takes back the result alone and the next ones the person's own edits, in order.
import { react, type Editor, type TLShapeId } from 'tldraw'

/**
 * How long a result waits for the person to let go of a drag or leave a crop before it goes in
 * anyway, then without a step of undo.
 */
export const RESULT_WAIT_MS = 10_000

// The placeholders this page took away for the native side; an Undo or Redo of a person's edit of
// one (a move, a resize) would otherwise put it back after its job has ended.
const removedPlaceholders = new Set<TLShapeId>()
// Counts the documents loaded, so that a result waiting for the person does not land in another one.
let documentNumber = 0

/** Runs `change` as part of no step of undo: Undo neither takes it back nor takes it along. */
export function outsideHistory<T>(editor: Editor, change: () => T): T {
  let value: T | undefined
  editor.run(
    () => {
      value = change()
    },
    { history: 'ignore', ignoreShapeLock: true },
  )
  return value as T
}

/** Keeps a placeholder taken away for the native side from coming back. */
export function placeholderRemoved(id: TLShapeId): void {
  removedPlaceholders.add(id)
}

/** Another document replaced the open one, with its own history. */
export function documentReplaced(): void {
  removedPlaceholders.clear()
  documentNumber += 1
}

/**
 * Deletes, as it comes back, a placeholder this page took away: only Undo and Redo bring back a
 * shape of the same id. Returns the function that stops it.
 */
export function keepRemovedPlaceholdersGone(editor: Editor): () => void {
  removedPlaceholders.clear()
  return editor.sideEffects.registerAfterCreateHandler('shape', (shape, source) => {
    if (source !== 'user' || !removedPlaceholders.has(shape.id)) return
    outsideHistory(editor, () => editor.deleteShapes([shape.id]))
  })
}

// Outside these, the person is in the middle of an interaction (a drag, a resize, a crop) that ends
// by squashing or undoing everything since it began: a result placed then would go with it.
function isResting(editor: Editor): boolean {
  const path = editor.getPath()
  return /^[^.]+\.idle$/.test(path) || path === 'select.editing_shape'
}

function ownStep<T>(editor: Editor, place: () => T): T {
  editor.markHistoryStoppingPoint('generation result')
  try {
    return place()
  } finally {
    // What the person does next is not part of the result's step.
    editor.markHistoryStoppingPoint('after generation result')
  }
}

/** Whether the person came to rest within `ms`. */
function rest(editor: Editor, ms: number): Promise<boolean> {
  return new Promise((resolve) => {
    let settled = false
    let stop: (() => void) | undefined
    const settle = (rested: boolean) => {
      if (settled) return
      settled = true
      clearTimeout(timer)
      stop?.()
      resolve(rested)
    }
    const timer = setTimeout(() => settle(false), Math.max(0, ms))
    stop = react('a result waits for the person', () => {
      if (isResting(editor)) settle(true)
    })
    if (settled) stop()
  })
}

async function placeOnceResting<T>(editor: Editor, place: () => T): Promise<T> {
  const loaded = documentNumber
  const deadline = Date.now() + RESULT_WAIT_MS
  for (;;) {
    const rested = await rest(editor, deadline - Date.now())
    // Resumed after the event that ended the interaction has been handled in full.
    if (loaded !== documentNumber || editor.isDisposed) {
      throw new Error('another document was opened while the result waited')
    }
    if (isResting(editor)) return ownStep(editor, place)
    if (!rested) return outsideHistory(editor, place)
  }
}

/**
 * Places a result as a step of undo of its own. While the person is in the middle of a drag or a
 * crop, the result waits until they let go (an interaction called off would take it along, one
 * completed would take it into its step), and the answer comes then.
 */
export function placeResult<T>(editor: Editor, place: () => T): T | Promise<T> {
  if (isResting(editor)) return ownStep(editor, place)
  return placeOnceResting(editor, place)
}
