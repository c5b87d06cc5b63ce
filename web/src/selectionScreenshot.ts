// What the native side needs to take a picture of the selection: where it shows in the web view,
// a canvas without selection handles while the picture is taken, and the same selection again after.

import type { Editor, TLShapeId } from 'tldraw'
import type { BoundsWithPageSize } from './generated/pageContract'

/** The selection's rectangle in the web view's points, and its size on the canvas page. */
export function selectionBoundingBox(editor: Editor): BoundsWithPageSize | null {
  const page = editor.getSelectionPageBounds()
  const screen = editor.getSelectionScreenBounds()
  if (!page || !screen) return null
  // Screen coordinates are the document's client coordinates, which are the web view's.
  return { x: screen.x, y: screen.y, width: screen.w, height: screen.h, pageWidth: page.w, pageHeight: page.h }
}

/**
 * Selects nothing. Resolves once the canvas has been drawn without the selection, so a snapshot taken
 * next shows no handles; a page that draws no frames (hidden) resolves after a short wait instead.
 */
export function clearSelection(editor: Editor): Promise<void> {
  editor.selectNone()
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 250)
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        clearTimeout(timer)
        resolve()
      }),
    )
  })
}

/** Selects the shapes of the current page among `ids`; ids of shapes that are gone are left out. */
export function restoreSelection(editor: Editor, ids: string[]): void {
  const present = ids.filter((id) => editor.getShape(id as TLShapeId) !== undefined) as TLShapeId[]
  editor.setSelectedShapes(present)
}
