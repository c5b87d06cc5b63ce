import { AssetRecordType, createShapeId, type TLAssetId } from 'tldraw'
import { describe, expect, test } from 'vitest'
import { type MessageBodies, type Pages } from './generated/pageContract'
import { recordingPage } from './recordingPage'
import { mediaAsset } from './testEditor'

const { posts, cleanups, launch, bodies } = recordingPage()
const last = <K extends keyof MessageBodies>(name: K) => bodies(name).at(-1)
const names = (pages: Pages) => pages.pages.map((p) => p.name)
const asPages = (answer: unknown) => answer as Pages

describe('page commands', () => {
  test('create, rename, duplicate, move, select and delete answer the pages and report them', () => {
    launch()
    const first = asPages(window.tldrawCreatePage!(null))
    expect(names(first)).toEqual(['Page 1', 'Page 2'])
    expect(first.currentPageId).toBe(first.pages[1].id)
    expect(first.totalPages).toBe(2)

    const second = asPages(window.tldrawCreatePage!('Board 2'))
    const board = second.pages[2]
    expect(board.name).toBe('Board 2')
    expect(asPages(window.tldrawRenamePage!(board.id, '  Sketches ')).pages[2].name).toBe('  Sketches ')

    const copied = asPages(window.tldrawDuplicatePage!(board.id))
    expect(names(copied)).toEqual(['Page 1', 'Page 2', '  Sketches ', '  Sketches  Copy'])
    expect(copied.currentPageId).toBe(copied.pages[3].id)

    const moved = asPages(window.tldrawMovePage!(board.id, 0))
    expect(names(moved)).toEqual(['  Sketches ', 'Page 1', 'Page 2', '  Sketches  Copy'])
    expect(moved.pages.map((p) => p.index)).toEqual([0, 1, 2, 3])
    // Beyond the last position means the last.
    expect(names(asPages(window.tldrawMovePage!(board.id, 99))).at(-1)).toBe('  Sketches ')

    const selected = asPages(window.tldrawSelectPage!(moved.pages[1].id))
    expect(selected.currentPageId).toBe(moved.pages[1].id)

    const deleted = asPages(window.tldrawDeletePage!(board.id))
    expect(names(deleted)).toEqual(['Page 1', 'Page 2', '  Sketches  Copy'])
    // What the page answered, it also reported.
    expect(last('canvasPages')).toEqual(deleted)
    expect(bodies('pageCommandError')).toEqual([])
  })

  test('a command the editor cannot carry out changes nothing and says why', () => {
    const editor = launch()
    const only = editor.getCurrentPageId()
    const before = asPages(window.tldrawSelectPage!(only))

    const cases: Array<[string, () => unknown, string]> = [
      ['delete the only page', () => window.tldrawDeletePage!(only), 'The only page cannot be deleted'],
      ['select a page that is not there', () => window.tldrawSelectPage!('page:gone'), 'No page page:gone'],
      ['rename a page that is not there', () => window.tldrawRenamePage!('page:gone', 'x'), 'No page page:gone'],
      ['move a page that is not there', () => window.tldrawMovePage!('page:gone', 1), 'No page page:gone'],
    ]
    for (const [label, run, reason] of cases) {
      expect(run(), label).toEqual(before)
      expect(last('pageCommandError'), label).toBe(reason)
    }
    for (let i = 1; i < editor.options.maxPages; i++) window.tldrawCreatePage!(null)
    const full = asPages(window.tldrawCreatePage!(null))
    expect(full.totalPages).toBe(editor.options.maxPages)
    expect(full.canCreateMore).toBe(false)
    expect(last('pageCommandError')).toBe(`No more than ${editor.options.maxPages} pages`)
  })

  test('the zoom is set around the centre of the view, within the editor\'s range', () => {
    const editor = launch()
    const centre = editor.screenToPage(editor.getViewportScreenCenter())
    window.tldrawSetZoom!(150)
    expect(editor.getZoomLevel()).toBeCloseTo(1.5)
    expect(editor.screenToPage(editor.getViewportScreenCenter()).toJson()).toEqual(
      expect.objectContaining({ x: expect.closeTo(centre.x), y: expect.closeTo(centre.y) }),
    )
    expect(last('zoomChanged')).toBe(150)
    const steps = editor.getCameraOptions().zoomSteps
    window.tldrawSetZoom!(100000)
    expect(last('zoomChanged')).toBe(Math.round(steps.at(-1)! * 100))
    // Already at the end of the range: nothing changes, and the zoom kept is told again.
    const told = bodies('zoomChanged').length
    window.tldrawSetZoom!(2147483647)
    expect(bodies('zoomChanged').slice(told)).toEqual([Math.round(steps.at(-1)! * 100)])
    window.tldrawSetZoom!(-5)
    expect(last('zoomChanged')).toBe(Math.round(steps[0] * 100))
  })

  test('the menu commands select every shape and undo and redo the editor\'s changes', () => {
    const editor = launch()
    const ids = [createShapeId('a'), createShapeId('b')]
    editor.markHistoryStoppingPoint()
    editor.createShapes(ids.map((id, i) => ({ id, type: 'geo', x: i * 200, y: 0 })))
    window.tldrawSelectAll!()
    expect([...editor.getSelectedShapeIds()].sort()).toEqual([...ids].sort())
    window.tldrawUndo!()
    expect(editor.getCurrentPageShapeIds().size).toBe(0)
    window.tldrawRedo!()
    expect(editor.getCurrentPageShapeIds().size).toBe(2)
  })

  test('new asset addresses replace the old ones without counting as an edit', async () => {
    const editor = launch()
    const id = AssetRecordType.createId('a') as TLAssetId
    editor.createAssets([mediaAsset('image', 'a', 'data:image/png;base64,AAAA', { name: 'a.png', w: 1, h: 1 })])
    await new Promise((resolve) => setTimeout(resolve, 60))
    const edits = bodies('documentDidChange').length

    window.kivoUpdateAssetUrls!([
      { assetId: id, dataUrl: 'http://localhost:52428/assets/a.png' },
      { assetId: 'asset:missing', dataUrl: 'http://localhost:52428/assets/b.png' },
    ])
    await new Promise((resolve) => setTimeout(resolve, 60))

    expect(editor.getAsset(id)?.props).toMatchObject({ src: 'http://localhost:52428/assets/a.png' })
    expect(bodies('documentDidChange').length).toBe(edits)
    expect(window.kivoUpdateAssetUrls!([])).toBeUndefined()
  })
})

describe('reports of the editor', () => {
  test('the editor\'s state is reported once when it connects', () => {
    const editor = launch()
    const reported = posts.map((p) => p.name)
    for (const name of [
      'editorStatus',
      'selectionHandler',
      'selectionBounds',
      'zoomChanged',
      'toolChanged',
      'geoShapeChanged',
      'shapeCount',
      'canvasPages',
      'editingStateChanged',
    ] as const) {
      expect(reported.filter((n) => n === name), name).toHaveLength(1)
    }
    expect(last('selectionHandler')).toEqual([])
    expect(last('selectionBounds')).toBeNull()
    expect(last('zoomChanged')).toBe(100)
    expect(last('toolChanged')).toBe('select')
    expect(last('geoShapeChanged')).toBe('rectangle')
    expect(last('shapeCount')).toBe(0)
    expect(last('editingStateChanged')).toBe(false)
    expect(last('canvasPages')).toEqual({
      currentPageId: editor.getCurrentPageId(),
      pages: [{ id: editor.getCurrentPageId(), name: 'Page 1', index: 0, indexKey: 'a1' }],
      totalPages: 1,
      canCreateMore: true,
    })
  })

  test('a selection is reported with its records, groups with their children, and its bounds', () => {
    const editor = launch()
    const a = createShapeId('a')
    const b = createShapeId('b')
    editor.createShapes([
      { id: a, type: 'geo', x: 10, y: 20, props: { w: 100, h: 50 } },
      { id: b, type: 'geo', x: 200, y: 20, props: { w: 50, h: 50 } },
    ])
    expect(last('shapeCount')).toBe(2)

    editor.select(a)
    expect(last('selectionHandler')).toEqual([
      expect.objectContaining({ id: a, type: 'geo', x: 10, props: expect.objectContaining({ w: 100 }) }),
    ])
    expect(last('selectionBounds')).toEqual({ x: 10, y: 20, width: 100, height: 50 })

    editor.groupShapes([a, b])
    const [group] = last('selectionHandler') as Array<{ type: string; innerShapes: Array<{ id: string }> }>
    expect(group.type).toBe('group')
    expect(group.innerShapes.map((s) => s.id)).toEqual([a, b])
    expect(last('selectionBounds')).toEqual({ x: 10, y: 20, width: 240, height: 50 })

    const count = bodies('selectionHandler').length
    editor.setCurrentTool('hand')
    expect(last('toolChanged')).toBe('hand')
    // A report that did not change is not posted again.
    expect(bodies('selectionHandler')).toHaveLength(count)

    editor.selectNone()
    expect(last('selectionHandler')).toEqual([])
    expect(last('selectionBounds')).toBeNull()
  })

  test('a selected image or video is reported with its asset\'s source and type, the document unchanged', () => {
    const editor = launch()
    const pictureAsset = AssetRecordType.createId('picture')
    const clipAsset = AssetRecordType.createId('clip')
    const served = 'http://localhost:52428/assets/red%20square.png'
    editor.createAssets([
      mediaAsset('image', 'picture', served, { name: 'red square.png', w: 30, h: 20 }),
      mediaAsset('video', 'clip', '/assets/clip.mp4', { name: 'clip.mp4', w: 64, h: 36 }),
    ])
    const picture = createShapeId('picture')
    const clip = createShapeId('clip')
    const loose = createShapeId('loose')
    editor.createShapes([
      { id: picture, type: 'image', x: 0, y: 0, props: { assetId: pictureAsset, w: 30, h: 20 } },
      { id: clip, type: 'video', x: 100, y: 0, props: { assetId: clipAsset, w: 64, h: 36 } },
      // An image whose asset is gone has nothing to resolve.
      { id: loose, type: 'image', x: 200, y: 0, props: { assetId: AssetRecordType.createId('gone'), w: 10, h: 10 } },
    ])

    editor.select(picture, clip, loose)
    const reported = last('selectionHandler') as Array<{ id: string; props: Record<string, unknown> }>
    const props = Object.fromEntries(reported.map((shape) => [shape.id, shape.props]))
    expect(props[picture]).toMatchObject({ assetId: pictureAsset, resolvedSrc: served, mimeType: 'image/png' })
    expect(props[clip]).toMatchObject({ assetId: clipAsset, resolvedSrc: '/assets/clip.mp4', mimeType: 'video/mp4' })
    expect(props[loose]).not.toHaveProperty('resolvedSrc')
    expect(editor.getShape(picture)!.props).not.toHaveProperty('resolvedSrc')

    // The asset's bytes stored as a workspace file: the selection's report follows its new source.
    const stored = 'http://localhost:52428/assets/stored.png'
    const before = editor.getAsset(pictureAsset)!
    editor.updateAssets([{ ...before, props: { ...before.props, src: stored } }])
    const again = last('selectionHandler') as Array<{ id: string; props: Record<string, unknown> }>
    expect(again.find((shape) => shape.id === picture)!.props.resolvedSrc).toBe(stored)
  })

  test('editing a text is reported as it starts and ends', () => {
    const editor = launch()
    const id = createShapeId('t')
    editor.createShapes([{ id, type: 'geo', x: 0, y: 0, props: { w: 100, h: 100 } }])
    editor.setEditingShape(id)
    expect(last('editingStateChanged')).toBe(true)
    editor.setEditingShape(null)
    expect(last('editingStateChanged')).toBe(false)
  })

  test('nothing is reported once the editor is disconnected', () => {
    const editor = launch()
    cleanups.pop()!()
    const count = posts.length
    expect(() => editor.getZoomLevel()).not.toThrow()
    expect(posts).toHaveLength(count)
  })
})
