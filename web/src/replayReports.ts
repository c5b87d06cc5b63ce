// Tells the native side, for its replay recording, every change of the document and every move of
// the camera. A change goes as the store's records diff in JSON text, so that the native side
// hands it on to the recorder's thread without reading it on its main thread. Changes start over
// with each load: a loaded document is the recording's snapshot, not a change.

import { react, type Editor } from 'tldraw'
import { postToNative } from './native'

let stopChanges: (() => void) | null = null

function listenForChanges(editor: Editor): () => void {
  return editor.store.listen(
    ({ changes, source }) => {
      postToNative('canvasDiff', { source, diff: JSON.stringify(changes) })
    },
    { scope: 'document' },
  )
}

/**
 * Runs `load` without reporting the changes it makes (the store may hand them to its listeners
 * at once or later: listening again first hands what it holds to the other listeners).
 */
export function withoutChangeReports<T>(editor: Editor, load: () => T): T {
  if (!stopChanges) return load()
  stopChanges()
  try {
    return load()
  } finally {
    stopChanges = listenForChanges(editor)
  }
}

/** Starts the reports; the returned function stops them. */
export function startReplayReports(editor: Editor): () => void {
  stopChanges?.()
  stopChanges = listenForChanges(editor)
  let last: string | undefined
  const stopCamera = react('report camera', () => {
    const { x, y, z } = editor.getCamera()
    const text = `${x} ${y} ${z}`
    if (text === last) return
    last = text
    postToNative('cameraChanged', { x, y, z })
  })
  return () => {
    stopCamera()
    stopChanges?.()
    stopChanges = null
  }
}
