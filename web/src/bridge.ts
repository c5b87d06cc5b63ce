// The functions the native side calls by name on window, as the contract (PageFunctions)
// lists them. Native reads the return value, so they never throw: a failure comes back as
// a string starting with "Error:".

import type { Editor, TLRecord, TLStoreSnapshot } from 'tldraw'
import { startEditorReports, zoomPercentage } from './editorReports'
import { countAsTaken, resetChangeLog, startChangeLog, storeMembers, takeChanges } from './canvasChanges'
import { takeText, textPart } from './canvasStateParts'
import { buildEditorState, type EditorState } from './editorState'
import type { ErrorText, PageFunctions, TakenChanges } from './generated/pageContract'
import { documentReplaced, keepRemovedPlaceholdersGone, placeResult } from './generationHistory'
import {
  createPlaceholder,
  createTextShape,
  createVideoShape,
  removePlaceholder,
  removePlaceholders,
  showElapsedTime,
  updatePlaceholder,
} from './generationShapes'
import { createImageShape } from './imageShape'
import {
  pauseAllVideos,
  setCalloutHaloForMedia,
  setColor,
  setGeoShape,
  setTool,
} from './editorCommands'
import { dispatchKeyEvent } from './keyForwarding'
import { redoStep, selectAllStep, startKeyRouting, undoStep, type KeyRouting } from './keyRouting'
import { createShapesFromAssetUrls, insertMediaWithPicker, pasteContent } from './mediaInsertion'
import { postToNative } from './native'
import { assetImported, hydrateShapes, sendVideoAssets, startAssetImports } from './pageAssets'
import {
  createPage,
  deletePage,
  duplicatePage,
  movePage,
  renamePage,
  selectPage,
  setZoom,
  updateAssetUrls,
} from './pageCommands'
import { setProvenanceData, setProvenanceMode } from './provenance'
import { clearSelection, restoreSelection, selectionBoundingBox } from './selectionScreenshot'
import { endNotice, tellPerson } from './notices'
import {
  guardLeftOutIds,
  leftOutNotice,
  readableDocument,
  startGuardingLeftOutIds,
  unreadableShapeIds,
} from './unreadableShapes'

/**
 * `omittedShapeIds`: shapes of the document the editor could not hold, left out of the load;
 * `omittedRecordIds`: the other records left out (with those shapes or by themselves).
 */
export type LoadResult = {
  success: true
  omittedShapeIds?: string[]
  omittedRecordIds?: string[]
  taken?: TakenChanges
} & EditorState

let currentEditor: Editor | null = null
let currentKeyRouting: KeyRouting | null = null

function errorText(error: unknown): ErrorText {
  const message = error instanceof Error ? error.message : String(error)
  return `Error: ${message}`
}

function withEditor<T>(fn: (editor: Editor) => T): T | ErrorText {
  if (!currentEditor) return 'Error: Editor not ready'
  try {
    return fn(currentEditor)
  } catch (error) {
    return errorText(error)
  }
}

/** A job's result, placed as a step of undo of its own, now or once the person is at rest. */
function withResult<T>(place: (editor: Editor) => T): T | ErrorText | Promise<T | ErrorText> {
  const answer = withEditor((editor) => {
    // The editor would drop it without a word.
    if (editor.getIsReadonly()) throw new Error('The canvas is read-only')
    return placeResult(editor, () => place(editor))
  })
  return answer instanceof Promise ? answer.catch(errorText) : answer
}

function parseStoreSnapshot(text: unknown): TLStoreSnapshot {
  if (typeof text !== 'string') throw new Error(`expected snapshot text, got ${typeof text}`)
  const value: unknown = JSON.parse(text)
  const isObject = (v: unknown): v is Record<string, unknown> =>
    typeof v === 'object' && v !== null && !Array.isArray(v)
  // editor.loadSnapshot also takes the {document, session} form, and a .tldr file would
  // fail deep inside migration; name the expected shape instead.
  if (!isObject(value) || !isObject(value.store) || !isObject(value.schema)) {
    throw new Error('not a {store, schema} snapshot')
  }
  return value as unknown as TLStoreSnapshot
}

/** A collection without a file yet, or one created empty, opens as the editor's empty document. */
function isEmptyDocument(text: unknown): boolean {
  if (text === '') return true
  if (typeof text !== 'string' || !text.includes('kivoDenEmptyCollection')) return false
  try {
    const value: unknown = JSON.parse(text)
    return (
      typeof value === 'object' &&
      value !== null &&
      Object.keys(value).length === 1 &&
      (value as Record<string, unknown>).kivoDenEmptyCollection === true
    )
  } catch {
    return false
  }
}

/** An editor elsewhere may start the file with a byte-order mark, which JSON does not take. */
const withoutByteOrderMark = (text: unknown): unknown =>
  typeof text === 'string' && text.startsWith('\uFEFF') ? text.slice(1) : text

function loadStoreSnapshot(editor: Editor, given: unknown): LoadResult {
  const text = withoutByteOrderMark(given)
  // Whatever the native side held of the document before is not the loaded one's.
  resetChangeLog()
  if (isEmptyDocument(text)) {
    guardLeftOutIds(editor, [])
    editor.store.mergeRemoteChanges(() => {
      const shapeIds = [...editor.getPages()].flatMap((page) => [...editor.getPageShapeIds(page.id)])
      if (shapeIds.length > 0) editor.run(() => editor.deleteShapes(shapeIds), { ignoreShapeLock: true })
    })
    editor.clearHistory()
    documentReplaced()
    return { success: true, ...buildEditorState(editor) }
  }
  const stored = parseStoreSnapshot(text)
  // The native side holds the text as it handed it; the changes it takes next start from there.
  const handed = storeMembers(text as string)
  const { snapshot: kept, leftOut } = readableDocument(editor, stored)
  const omitted = [...leftOut.keys()]
  // Loading is marked as a remote change so the document listener, which only hears
  // user changes, does not report it as an edit (the listener runs a frame later, so a
  // flag set around this call would already be cleared by then). This also covers a
  // failed load: the store rolls its records back, yet listeners and undo history still
  // receive the partial writes, which as remote changes both ignore.
  editor.store.mergeRemoteChanges(() => {
    editor.loadSnapshot(kept)
    // The editor re-adds its user record right after any load that lacks it; adding it
    // here keeps that inside the load instead of showing up as a user edit.
    editor.getAttributionUserId()
    // A shape the editor cannot draw would end the editor at its first render: the rest of
    // the document is kept, without it, what it holds and the bindings that join them.
    const unreadable = unreadableShapeIds(editor)
    if (unreadable.length === 0) return
    const before = Object.keys(kept.store).filter((id) => editor.store.has(id as TLRecord['id']))
    editor.run(() => editor.deleteShapes(unreadable), { ignoreShapeLock: true })
    for (const id of before) {
      if (!editor.store.has(id as TLRecord['id'])) {
        omitted.push(id)
        leftOut.set(id, kept.store[id as TLRecord['id']].typeName)
      }
    }
  })
  guardLeftOutIds(editor, omitted)
  // Undo entries of the previous document do not apply to the loaded one.
  editor.clearHistory()
  documentReplaced()
  const taken = countAsTaken(editor, handed)
  const omittedShapeIds = omitted.filter((id) => leftOut.get(id) === 'shape')
  const omittedRecordIds = omitted.filter((id) => leftOut.get(id) !== 'shape')
  // Part of the person's document is missing from the canvas: the notice stays until they close it.
  const notice = leftOutNotice(leftOut.values())
  if (notice) tellPerson(...notice, true)
  return {
    success: true,
    ...buildEditorState(editor),
    ...(omittedShapeIds.length > 0 && { omittedShapeIds }),
    ...(omittedRecordIds.length > 0 && { omittedRecordIds }),
    ...(taken && { taken }),
  }
}

// Typed as the contract's functions: a function the contract lacks, or one it names that is
// missing here, does not compile.
const canvasStateText = (editor: Editor) => JSON.stringify(editor.store.getStoreSnapshot())

const pageFunctions: PageFunctions = {
  kivoGetCanvasState: () => withEditor(canvasStateText),
  kivoLoadSnapshot: (text) => withEditor((editor) => loadStoreSnapshot(editor, text)),
  kivoSetProvenanceData: (records, graph) => setProvenanceData(records, graph),
  kivoSetProvenanceMode: (mode) => setProvenanceMode(mode),
  kivoTellPerson: (title, description) => tellPerson(title, description, true),
  kivoShowNotice: (id, title, description) => tellPerson(title, description, true, id),
  kivoEndNotice: (id) => endNotice(id),
  kivoSetReadOnly: (readOnly) =>
    withEditor((editor) => {
      editor.updateInstanceState({ isReadonly: readOnly })
    }),
  kivoCreateTldrawImageShape: (
    source,
    name,
    x,
    y,
    width,
    height,
    interactionId,
    isPlaceholder,
    placeholderSized,
    parentId,
    pageId,
  ) =>
    withResult((editor) =>
      createImageShape(editor, source, name, {
        x,
        y,
        width,
        height,
        interactionId,
        isPlaceholder,
        placeholderSized,
        parentId,
        pageId,
      }),
    ),
  kivoCreateTldrawVideoShape: (source, name, x, y, width, height, interactionId, placeholderSized, parentId, pageId) =>
    withResult((editor) =>
      createVideoShape(editor, source, name, {
        x,
        y,
        width,
        height,
        interactionId,
        placeholderSized,
        parentId,
        pageId,
      }),
    ),
  kivoCreateTldrawTextShape: (text, x, y, width, interactionId) =>
    withResult((editor) => createTextShape(editor, text, x, y, width, interactionId)),
  kivoCreateRovazPlaceholder: (x, y, width, height, interactionId, statusMessage) =>
    withEditor((editor) => createPlaceholder(editor, { x, y, width, height }, interactionId, statusMessage)),
  kivoUpdateRovazPlaceholderStatus: (interactionId, message) =>
    withEditor((editor) => updatePlaceholder(editor, interactionId, { statusMessage: message, isError: false })),
  kivoUpdatePlaceholderElapsedTime: (interactionId, elapsedTime) =>
    withEditor((editor) => showElapsedTime(editor, interactionId, elapsedTime)),
  kivoUpdatePlaceholderError: (interactionId, message, isRetryable, provider) =>
    withEditor((editor) =>
      updatePlaceholder(editor, interactionId, { statusMessage: message, isError: true, isRetryable, provider }),
    ),
  kivoRemovePlaceholderAndReturnPosition: (interactionId) =>
    withEditor((editor) => removePlaceholder(editor, interactionId)),
  kivoRemovePlaceholders: (interactionIds) => withEditor((editor) => removePlaceholders(editor, interactionIds)),
  tldrawSelectPage: (pageId) => withEditor((editor) => selectPage(editor, pageId)),
  tldrawCreatePage: (name) => withEditor((editor) => createPage(editor, name)),
  tldrawDuplicatePage: (pageId) => withEditor((editor) => duplicatePage(editor, pageId)),
  tldrawDeletePage: (pageId) => withEditor((editor) => deletePage(editor, pageId)),
  tldrawRenamePage: (pageId, name) => withEditor((editor) => renamePage(editor, pageId, name)),
  tldrawMovePage: (pageId, index) => withEditor((editor) => movePage(editor, pageId, index)),
  tldrawSetZoom: (percent) =>
    withEditor((editor) => {
      setZoom(editor, percent)
      // The native side shows the zoom it asked for until it hears otherwise, and the reports never
      // repeat an unchanged zoom: a request past the end of the range must still hear the one kept.
      postToNative('zoomChanged', zoomPercentage(editor))
    }),
  tldrawUndo: () => withEditor((editor) => undoStep(editor)),
  tldrawRedo: () => withEditor((editor) => redoStep(editor)),
  tldrawSelectAll: () => withEditor((editor) => selectAllStep(editor)),
  kivoUpdateAssetUrls: (updates) => withEditor((editor) => updateAssetUrls(editor, updates)),
  kivoGetSelectionBoundingBox: () => withEditor((editor) => selectionBoundingBox(editor)),
  kivoClearSelection: () => withEditor((editor) => clearSelection(editor)),
  kivoRestoreSelection: (shapeIds) => withEditor((editor) => restoreSelection(editor, shapeIds)),
  kivoCreateShapesFromAssetUrls: (assets, x, y) =>
    withEditor((editor) => createShapesFromAssetUrls(editor, assets, x, y)),
  tldrawInsertMedia: () => withEditor((editor) => insertMediaWithPicker(editor)),
  kivoPasteContent: (tldrawClipboardData, updates) =>
    withEditor((editor) => pasteContent(editor, tldrawClipboardData, updates)),
  kivoDispatchKeyEvent: (key, code, _keyCode, shift, alt, meta, ctrl, repeat, type) =>
    withEditor((editor) => dispatchKeyEvent(editor, key, code, shift, alt, meta, ctrl, repeat, type)),
  kivoInputForwarded: (kind, sequence) =>
    withEditor(() => {
      // Told to no one, the input would never be answered: the native side lets it count as settled.
      if (currentKeyRouting === null) throw new Error('Keys are not routed yet')
      currentKeyRouting.forwarded(kind, sequence)
    }),
  kivoAssetImported: (assetId, url) => withEditor((editor) => assetImported(editor, assetId, url)),
  kivoHydrateShapes: (updates) => withEditor((editor) => hydrateShapes(editor, updates)),
  kivoSendVideoAssets: (reason) => withEditor((editor) => sendVideoAssets(editor, reason)),
  kivoTakeCanvasState: () => withEditor((editor) => takeText(canvasStateText(editor))),
  kivoCanvasStatePart: (index) => withEditor(() => textPart(index)),
  kivoTakeCanvasChanges: (epoch, version) => withEditor((editor) => takeChanges(editor, epoch, version)),
  tldrawSetTool: (tool) => withEditor((editor) => setTool(editor, tool)),
  tldrawSetGeoShape: (geo) => withEditor((editor) => setGeoShape(editor, geo)),
  tldrawSetColor: (color) => withEditor((editor) => setColor(editor, color)),
  tldrawZoomIn: () => withEditor((editor) => void editor.zoomIn()),
  tldrawZoomOut: () => withEditor((editor) => void editor.zoomOut()),
  tldrawZoomToFit: () => withEditor((editor) => void editor.zoomToFit()),
  tldrawZoomToSelection: () => withEditor((editor) => void editor.zoomToSelection()),
  kivoPauseAllVideos: () => pauseAllVideos(),
  kivoSetCalloutHaloForMedia: (enabled) => setCalloutHaloForMedia(enabled),
}

/** Put the native-callable functions on window. Safe to call before the editor exists. */
export function installBridge(target: Window = window): void {
  Object.assign(target, pageFunctions)
}

/**
 * Make `editor` the one the bridge works on and start reporting its document changes.
 * Shaped as a tldraw onMount handler: the returned function detaches it again.
 */
export function connectEditor(editor: Editor): () => void {
  currentEditor = editor
  // Subscribing flushes changes made before this point (the editor's own start-up
  // writes) to earlier listeners only, so they are not reported as edits.
  const stopListening = editor.store.listen(
    () => {
      postToNative('documentDidChange', 'changed')
    },
    { scope: 'document', source: 'user' },
  )
  postToNative('editorStatus', 'ready')
  const stopReports = startEditorReports(editor)
  const stopImports = startAssetImports(editor)
  const stopChangeLog = startChangeLog(editor)
  const stopKeepingGone = keepRemovedPlaceholdersGone(editor)
  const stopGuard = startGuardingLeftOutIds(editor)
  const keyRouting = startKeyRouting(editor)
  currentKeyRouting = keyRouting
  return () => {
    keyRouting.stop()
    if (currentKeyRouting === keyRouting) currentKeyRouting = null
    stopGuard()
    stopKeepingGone()
    stopChangeLog()
    stopImports()
    stopReports()
    stopListening()
    if (currentEditor === editor) currentEditor = null
  }
}
