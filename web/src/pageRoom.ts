// How many shapes a page of the canvas takes. The editor refuses every shape beyond its limit
// without telling anyone (its own default, 4,000, is far below the collections people keep), so
// everything that adds shapes for the person asks first and says so when the page is full.
import type { Editor } from 'tldraw'
import { tellPerson } from './notices'

/**
 * The most shapes one page holds. A page this full still loads and draws, though its web process
 * then holds several gigabytes; a limit far above it would let a page grow past what the machine
 * carries.
 */
export const MAX_SHAPES_PER_PAGE = 50_000

export const PAGE_FULL = 'The page is full'
/** What becomes of a job's result that finds no room on the page. */
export const RESULT_KEPT = "The job's result is kept in the workspace and not placed."

/**
 * Why `count` more shapes do not fit on the page the editor shows (its own rule, which counts the
 * current page whatever page a shape goes to), in words for the person; null when they fit.
 */
export function noRoomFor(editor: Editor, count: number): string | null {
  const limit = editor.options.maxShapesPerPage
  if (editor.getCurrentPageShapeIds().size + count <= limit) return null
  return `This page holds ${limit.toLocaleString('en-US')} shapes, the most it can.`
}

/** Tells the person (`what` says what became of the shape) and throws when one shape does not fit. */
export function requireRoomForOne(editor: Editor, what: string): void {
  const reason = noRoomFor(editor, 1)
  if (reason === null) return
  tellPerson(PAGE_FULL, `${reason} ${what}`)
  throw new Error(reason)
}
