import { DefaultColorStyle, GeoShapeGeoStyle, type Editor } from 'tldraw'

export interface PageSummary {
  id: string
  name: string
  /** 0-based position in the page list. */
  index: number
  /** The page's fractional ordering key, needed to place a page between two others. */
  indexKey: string
}

export interface PagesState {
  currentPageId: string
  pages: PageSummary[]
  totalPages: number
  canCreateMore: boolean
}

export interface EditorState {
  tool: string
  geoShape: string
  color: string
  /** Percent, rounded to an integer. */
  zoom: number
  pages: PagesState
}

export function buildPagesState(editor: Editor): PagesState {
  // getPages() is already sorted by the fractional index, so position and key agree.
  const pages = editor.getPages()
  return {
    currentPageId: editor.getCurrentPageId(),
    pages: pages.map((page, index) => ({
      id: page.id,
      name: page.name,
      index,
      indexKey: page.index,
    })),
    totalPages: pages.length,
    canCreateMore: pages.length < editor.options.maxPages,
  }
}

export function buildEditorState(editor: Editor): EditorState {
  return {
    tool: editor.getCurrentToolId(),
    geoShape: editor.getStyleForNextShape(GeoShapeGeoStyle),
    color: editor.getStyleForNextShape(DefaultColorStyle),
    zoom: Math.round(editor.getZoomLevel() * 100),
    pages: buildPagesState(editor),
  }
}
