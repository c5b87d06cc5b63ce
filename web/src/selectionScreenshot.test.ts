import { Box, createShapeId, type Editor } from 'tldraw'
import { afterEach, beforeAll, expect, test } from 'vitest'
import { connectEditor, installBridge } from './bridge'
import { createTestEditor } from './testEditor'

const cleanups: Array<() => void> = []
beforeAll(() => installBridge())
afterEach(() => {
  while (cleanups.length) cleanups.pop()!()
})

function launch(): Editor {
  const editor = createTestEditor()
  // The canvas sits 40 points below the top of the web view, as under a toolbar.
  editor.updateViewportScreenBounds(new Box(0, 40, 1000, 800))
  const disconnect = connectEditor(editor)
  cleanups.push(() => {
    disconnect()
    editor.dispose()
  })
  return editor
}

const a = createShapeId('a')
const b = createShapeId('b')

test('the bounding box is where the selection shows in the view, with its size on the page', () => {
  const editor = launch()
  editor.createShapes([
    { id: a, type: 'geo', x: 100, y: 50, props: { w: 200, h: 100 } },
    { id: b, type: 'geo', x: 250, y: 150, props: { w: 150, h: 100 } },
  ])
  expect(window.kivoGetSelectionBoundingBox!()).toBeNull()

  editor.setSelectedShapes([a, b])
  editor.setCamera({ x: -100, y: -50, z: 0.5 })
  // 300 × 200 page units at 50 % zoom show as 150 × 100 points, from the camera's origin.
  expect(window.kivoGetSelectionBoundingBox!()).toEqual({
    x: 0,
    y: 40,
    width: 150,
    height: 100,
    pageWidth: 300,
    pageHeight: 200,
  })
})

test('clearing waits for a frame drawn without the selection; restoring selects the shapes still there', async () => {
  const editor = launch()
  editor.createShapes([
    { id: a, type: 'geo', x: 0, y: 0 },
    { id: b, type: 'geo', x: 300, y: 0 },
  ])
  editor.setSelectedShapes([a, b])

  const cleared = window.kivoClearSelection!()
  expect(cleared).toBeInstanceOf(Promise)
  expect(editor.getSelectedShapeIds()).toEqual([])
  await cleared

  editor.deleteShapes([b])
  window.kivoRestoreSelection!([b, a, 'shape:never'])
  expect(editor.getSelectedShapeIds()).toEqual([a])
  window.kivoRestoreSelection!([])
  expect(editor.getSelectedShapeIds()).toEqual([])
})
