// The page menu's commands and the zoom, as the native side calls them. A command answers the
// pages after it ran; one the editor cannot carry out (no such page, the only page, no room for
// another) changes nothing, says why in "pageCommandError" and answers the pages as they are.

import { getIndexBetween, PageRecordType, Vec, type Editor, type TLPageId } from 'tldraw'
import { buildPagesState } from './editorState'
import type { AssetUpdate, Pages } from './generated/pageContract'
import { postToNative } from './native'

function refuse(editor: Editor, reason: string): Pages {
  postToNative('pageCommandError', reason)
  return buildPagesState(editor)
}

function pageOf(editor: Editor, id: string) {
  return editor.getPage(id as TLPageId)
}

export function selectPage(editor: Editor, id: string): Pages {
  if (!pageOf(editor, id)) return refuse(editor, `No page ${id}`)
  editor.setCurrentPage(id as TLPageId)
  return buildPagesState(editor)
}

export function createPage(editor: Editor, name: string | null): Pages {
  if (editor.getPages().length >= editor.options.maxPages) {
    return refuse(editor, `No more than ${editor.options.maxPages} pages`)
  }
  const id = PageRecordType.createId()
  editor.run(() => {
    editor.createPage({ id, ...(name !== null && { name }) })
    editor.setCurrentPage(id)
  })
  return buildPagesState(editor)
}

export function duplicatePage(editor: Editor, id: string): Pages {
  if (!pageOf(editor, id)) return refuse(editor, `No page ${id}`)
  if (editor.getPages().length >= editor.options.maxPages) {
    return refuse(editor, `No more than ${editor.options.maxPages} pages`)
  }
  editor.duplicatePage(id as TLPageId, PageRecordType.createId())
  return buildPagesState(editor)
}

export function deletePage(editor: Editor, id: string): Pages {
  if (!pageOf(editor, id)) return refuse(editor, `No page ${id}`)
  if (editor.getPages().length === 1) return refuse(editor, 'The only page cannot be deleted')
  editor.deletePage(id as TLPageId)
  return buildPagesState(editor)
}

export function renamePage(editor: Editor, id: string, name: string): Pages {
  if (!pageOf(editor, id)) return refuse(editor, `No page ${id}`)
  editor.renamePage(id as TLPageId, name)
  return buildPagesState(editor)
}

/** `target` is the position the page takes among the pages; one outside them means the nearest end. */
export function movePage(editor: Editor, id: string, target: number): Pages {
  const page = pageOf(editor, id)
  if (!page) return refuse(editor, `No page ${id}`)
  const others = editor.getPages().filter((p) => p.id !== page.id)
  const position = Math.min(Math.max(0, Math.trunc(target)), others.length)
  const index = getIndexBetween(others[position - 1]?.index, others[position]?.index)
  if (index !== page.index) editor.updatePage({ id: page.id, index })
  return buildPagesState(editor)
}

/** Zooms around the centre of the view, kept within the editor's zoom range. */
export function setZoom(editor: Editor, percent: number): void {
  if (!Number.isFinite(percent)) throw new Error(`no zoom: ${percent}`)
  const { zoomSteps } = editor.getCameraOptions()
  const base = editor.getBaseZoom()
  const lowest = zoomSteps[0] * base
  const highest = zoomSteps[zoomSteps.length - 1] * base
  const zoom = Math.min(highest, Math.max(lowest, percent / 100))
  const { x, y, z } = editor.getCamera()
  const centre = editor.getViewportScreenCenter()
  // The camera moves so that the page point under the centre stays there.
  const shift = (c: number) => c / zoom - c - (c / z - c)
  editor.setCamera(new Vec(x + shift(centre.x), y + shift(centre.y), zoom))
}

/**
 * Points each asset at its new address. Marked as a remote change: the document the native
 * side has just saved did not change in the user's sense, and reporting it would start another save.
 */
export function updateAssetUrls(editor: Editor, updates: AssetUpdate[]): void {
  editor.store.mergeRemoteChanges(() => {
    for (const { assetId, dataUrl } of updates) {
      const asset = editor.getAsset(assetId as Parameters<Editor['getAsset']>[0])
      if (!asset || !('src' in asset.props)) continue
      editor.updateAssets([{ ...asset, props: { ...asset.props, src: dataUrl } }])
    }
  })
}
