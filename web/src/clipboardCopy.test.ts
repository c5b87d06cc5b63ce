import { createShapeId, handleNativeOrMenuCopy, type TLContent } from 'tldraw'
import { describe, expect, test, vi } from 'vitest'
import { canvasOptions } from './canvasConfig'
import { recordingPage } from './recordingPage'
import { mediaAsset } from './testEditor'

const { launch, bodies, cleanups } = recordingPage()

const served = 'http://localhost:52428/assets/red%20square.png'

function canvasWithAPictureAndABox() {
  const editor = launch(canvasOptions)
  const asset = mediaAsset('image', 'picture', served, { name: 'red square.png', w: 300, h: 200 })
  const assetId = asset.id
  editor.createAssets([asset])
  const picture = createShapeId('picture')
  const box = createShapeId('box')
  const other = createShapeId('other')
  editor.createShapes([
    { id: picture, type: 'image', x: 0, y: 0, props: { assetId, w: 300, h: 200 } },
    { id: box, type: 'geo', x: 400, y: 0, props: { w: 100, h: 100 } },
    { id: other, type: 'geo', x: 800, y: 0, props: { w: 100, h: 100 } },
  ])
  editor.select(picture, box)
  return { editor, picture, box, other }
}

function watchPageWrites() {
  const clipboard = { write: vi.fn(async () => {}), writeText: vi.fn(async () => {}) }
  vi.spyOn(navigator, 'clipboard', 'get').mockReturnValue(clipboard as unknown as Clipboard)
  cleanups.push(() => vi.restoreAllMocks())
  return clipboard
}

describe('copying on the canvas', () => {
  test.each([
    { operation: 'copy' as const, kept: true },
    { operation: 'cut' as const, kept: false },
  ])('a $operation hands the selection and its content to the native side alone', async ({ operation, kept }) => {
    const { editor, picture, box, other } = canvasWithAPictureAndABox()
    const expected = editor.getContentFromCurrentPage([picture, box])!
    const pageWrites = watchPageWrites()

    await handleNativeOrMenuCopy(editor, { operation, source: 'native' })

    const posted = bodies('kivoAddClipboardItems')
    expect(posted.map((body) => body.shapeIds)).toEqual([[picture, box]])
    const content = JSON.parse(posted[0].tldrawClipboardData) as TLContent
    expect(content).toEqual(JSON.parse(JSON.stringify(expected)))
    // The asset keeps its address in the workspace, from which the native side names its file.
    expect(content.assets.map((asset) => asset.props.src)).toEqual([served])
    // The native side writes the system clipboard; a write of the page's own could replace it.
    expect(pageWrites.write).not.toHaveBeenCalled()
    expect(pageWrites.writeText).not.toHaveBeenCalled()
    expect(editor.getShape(picture) !== undefined).toBe(kept)
    expect(editor.getShape(box) !== undefined).toBe(kept)
    expect(editor.getShape(other)).toBeDefined()
  })

  test('without the native side the editor copies by itself', async () => {
    const { editor, picture, box } = canvasWithAPictureAndABox()
    delete window.webkit
    const pageWrites = watchPageWrites()

    await handleNativeOrMenuCopy(editor, { operation: 'copy', source: 'native' })
    expect(pageWrites.write.mock.calls.length + pageWrites.writeText.mock.calls.length).toBe(1)
    expect(bodies('kivoAddClipboardItems')).toEqual([])
    expect(editor.getShape(picture)).toBeDefined()
    expect(editor.getShape(box)).toBeDefined()
  })
})
