import { createShapeId, type TLRecord } from 'tldraw'
import { describe, expect, test } from 'vitest'
import { recordingPage } from './recordingPage'

const page = recordingPage()
const frames = () => new Promise((resolve) => setTimeout(resolve, 60))

type Diff = {
  added: Record<string, TLRecord>
  updated: Record<string, [TLRecord, TLRecord]>
  removed: Record<string, TLRecord>
}
const diffs = () => page.bodies('canvasDiff').map((body) => ({ source: body.source, diff: JSON.parse(body.diff) as Diff }))

describe('canvasDiff', () => {
  test('carries each change of the document as the store reports it, loads left out', async () => {
    const editor = page.launch()
    await frames()
    page.posts.length = 0

    const id = createShapeId('box')
    editor.createShape({ id, type: 'geo', x: 10, y: 20, props: { w: 100, h: 80 } })
    await frames()
    editor.updateShape({ id, type: 'geo', x: 200 })
    await frames()
    editor.deleteShape(id)
    await frames()
    const [added, moved, removed] = diffs()
    expect(added.source).toBe('user')
    expect(added.diff.added[id]).toMatchObject({ x: 10, y: 20, type: 'geo' })
    expect(moved.diff.updated[id][0]).toMatchObject({ x: 10 })
    expect(moved.diff.updated[id][1]).toMatchObject({ x: 200 })
    expect(Object.keys(removed.diff.removed)).toEqual([id])

    // A load replaces the document without a change; the changes after it are reported again.
    editor.createShape({ id: createShapeId('kept'), type: 'geo', x: 0, y: 0 })
    const text = JSON.stringify(editor.store.getStoreSnapshot())
    await frames()
    page.posts.length = 0
    expect(window.kivoLoadSnapshot!(text)).toMatchObject({ success: true })
    await frames()
    expect(diffs()).toEqual([])
    editor.updateShape({ id: createShapeId('kept'), type: 'geo', x: 5 })
    await frames()
    expect(diffs().map((d) => Object.keys(d.diff.updated))).toEqual([[createShapeId('kept')]])
  })

  test('says which changes the application made through the page', async () => {
    const editor = page.launch()
    await frames()
    page.posts.length = 0
    editor.store.mergeRemoteChanges(() => editor.createShape({ type: 'geo', x: 0, y: 0 }))
    await frames()
    expect(diffs().map((d) => d.source)).toEqual(['remote'])
  })
})

describe('cameraChanged', () => {
  test('is posted when the view moves or zooms, once per position', async () => {
    const editor = page.launch()
    page.posts.length = 0
    editor.setCamera({ x: 10, y: -20, z: 2 })
    editor.setCamera({ x: 10, y: -20, z: 2 })
    editor.setCamera({ x: 15, y: -20, z: 2 })
    expect(page.bodies('cameraChanged')).toEqual([
      { x: 10, y: -20, z: 2 },
      { x: 15, y: -20, z: 2 },
    ])
  })
})
