import type { TldrawOptions } from 'tldraw'
import { copyThroughNative } from './clipboardCopy'
import { MAX_SHAPES_PER_PAGE } from './pageRoom'
import { PlaceholderShapeUtil } from './placeholder'

export { tamselUserStore as userStore } from './identity'

// Shapes the app adds to tldraw's defaults. Custom shapes must be in the schema before
// the first document is loaded, or the load fails on the unknown shape type. Tldraw
// builds its store once from these, so they must keep their identity across renders.
export const customShapeUtils = [PlaceholderShapeUtil]

/** The editor's options of the canvas; one object, so that it keeps its identity across renders. */
export const canvasOptions: Partial<TldrawOptions> = {
  onBeforeCopyToClipboard: copyThroughNative,
  maxShapesPerPage: MAX_SHAPES_PER_PAGE,
}
