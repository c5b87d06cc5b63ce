// Copying on the canvas (the copy and cut keys, the editor's menus) goes through the native side,
// which puts the copied shapes on the system clipboard in the application's own format, with their
// asset files' names and the workspace they live in, and in formats other programs read. The page
// then writes nothing itself: a write of its own would race the native one and could replace it.
// Without the native side (a plain browser) the editor copies as it always does.

import type { Editor, TLClipboardWriteInfo, TLContent } from 'tldraw'
import { postToNative } from './native'

/**
 * The editor's hook before it writes copied content. Hands the selection and the editor's
 * clipboard data (its content as JSON, assets at their document addresses) to the native side
 * and cancels the editor's own write; a cut then removes the shapes itself, as the editor would.
 */
export function copyThroughNative({ editor, operation }: { editor: Editor } & TLClipboardWriteInfo): false | void {
  const shapeIds = editor.getSelectedShapeIds()
  const content: TLContent | undefined = editor.getContentFromCurrentPage(shapeIds)
  if (!content) return
  const items = { shapeIds: [...shapeIds], tldrawClipboardData: JSON.stringify(content) }
  if (!postToNative('kivoAddClipboardItems', items)) return
  if (operation === 'cut') editor.deleteShapes(shapeIds)
  return false
}
