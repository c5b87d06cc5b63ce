import { Box, createShapeId, type Editor, type TLAssetId, type TLContent } from 'tldraw'
import { describe, expect, test } from 'vitest'
import { MAX_PLACED_SIDE, NOTHING_PLACED, ONLY_MEDIA } from './mediaInsertion'
import { setNotice } from './notices'
import { recordingPage } from './recordingPage'
import { managedAsset as asset, mediaAsset } from './testEditor'

const { cleanups, launch, bodies } = recordingPage()

describe('imported media', () => {
  test('files are placed in a row centred on the view point, selected, and reported', () => {
    const editor = launch()
    editor.setCamera({ x: -100, y: -50, z: 2 })
    expect(
      window.kivoCreateShapesFromAssetUrls!([asset('a.png', 200, 100), asset('clip.mp4', 4096, 2048, true)], 500, 400),
    ).toBeUndefined()
    const shapes = editor.getSelectedShapes()
    expect(shapes.map((s) => s.type)).toEqual(['image', 'video'])
    const bounds = shapes.map((s) => editor.getShapePageBounds(s)!)
    // The view point (500, 400) is page point (350, 250) under this camera.
    const row = Box.Common(bounds)
    expect(row.center.x).toBeCloseTo(350)
    expect(bounds[0].center.y).toBeCloseTo(250)
    expect(bounds[1].center.y).toBeCloseTo(250)
    expect([bounds[0].w, bounds[0].h]).toEqual([200, 100])
    // Large media are scaled down, keeping their shape.
    expect([bounds[1].w, bounds[1].h]).toEqual([MAX_PLACED_SIDE, MAX_PLACED_SIDE / 2])
    const video = editor.getAsset((shapes[1].props as { assetId: string }).assetId as TLAssetId)!
    expect(video.type).toBe('video')
    expect(video.props).toMatchObject({ src: 'http://localhost:5001/assets/clip.mp4', name: 'clip.mp4', w: 4096 })
    expect(bodies('dropComplete')).toEqual([{ assetIds: shapes.map((s) => (s.props as { assetId: string }).assetId), shapeIds: shapes.map((s) => s.id) }])
  })

  test('nothing to place reports the failure, tells the person and changes nothing', () => {
    const editor = launch()
    const told: string[][] = []
    cleanups.push(setNotice((title, description) => told.push([title, description])))
    window.kivoCreateShapesFromAssetUrls!([], 10, 10)
    expect(told).toEqual([[NOTHING_PLACED, ONLY_MEDIA]])
    expect(editor.getCurrentPageShapeIds().size).toBe(0)
    expect(bodies('dropFailed')).toEqual([{ message: 'No image or video could be imported' }])
    expect(bodies('dropComplete')).toEqual([])
  })
})

describe('pasted content', () => {
  function copied(editor: Editor): string {
    const asset = mediaAsset('image', 'copied', 'http://localhost:5002/assets/x.png', { name: 'x.png' })
    const assetId = asset.id
    editor.createAssets([asset])
    const id = createShapeId('copied')
    editor.createShape({ id, type: 'image', x: 0, y: 0, props: { assetId, w: 10, h: 10 } })
    const content: TLContent = editor.getContentFromCurrentPage([id])!
    editor.deleteShapes([id])
    editor.deleteAssets([assetId])
    return JSON.stringify(content)
  }

  test('content is pasted and selected with its assets at their new addresses', () => {
    const editor = launch()
    const data = copied(editor)
    window.kivoPasteContent!(data, [{ assetId: 'asset:copied', newUrl: 'http://localhost:5001/assets/x.png' }])
    const [shape] = editor.getSelectedShapes()
    expect(shape.type).toBe('image')
    const pastedAsset = editor.getAsset((shape.props as { assetId: string }).assetId as TLAssetId)!
    expect(pastedAsset.props).toMatchObject({ src: 'http://localhost:5001/assets/x.png' })
  })

  test('text that is no canvas content is refused as an error answer', () => {
    launch()
    for (const text of ['not json', '{"shapes":1}', 'null']) {
      expect(window.kivoPasteContent!(text, [])).toMatch(/^Error:/)
    }
  })
})

describe('forwarded keys', () => {
  test('arrows nudge the selection, repeats count, and the space bar pans while held', () => {
    const editor = launch()
    const id = createShapeId('box')
    editor.createShape({ id, type: 'geo', x: 100, y: 100, props: { w: 50, h: 50 } })
    editor.select(id)
    window.kivoDispatchKeyEvent!('ArrowRight', 'ArrowRight', 39, false, false, false, false, false, 'keydown')
    window.kivoDispatchKeyEvent!('ArrowRight', 'ArrowRight', 39, false, false, false, false, true, 'keydown')
    window.kivoDispatchKeyEvent!('ArrowRight', 'ArrowRight', 39, false, false, false, false, false, 'keyup')
    window.kivoDispatchKeyEvent!('ArrowDown', 'ArrowDown', 40, true, false, false, false, false, 'keydown')
    window.kivoDispatchKeyEvent!('ArrowDown', 'ArrowDown', 40, true, false, false, false, false, 'keyup')
    editor.emit('tick', 16)
    const shape = editor.getShape(id)!
    expect(shape.x).toBeGreaterThan(100)
    expect(shape.y).toBeGreaterThan(100)

    window.kivoDispatchKeyEvent!(' ', 'Space', 32, false, false, false, false, false, 'keydown')
    expect(editor.inputs.getIsSpacebarPanning()).toBe(true)
    window.kivoDispatchKeyEvent!(' ', 'Space', 32, false, false, false, false, false, 'keyup')
    expect(editor.inputs.getIsSpacebarPanning()).toBe(false)
    expect(window.kivoDispatchKeyEvent!('a', 'KeyA', 65, false, false, false, false, false, 'keypress')).toMatch(
      /^Error:/,
    )
  })
})
