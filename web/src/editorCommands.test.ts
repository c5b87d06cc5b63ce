import { DefaultColorStyle, GeoShapeGeoStyle, createShapeId } from 'tldraw'
import { describe, expect, test } from 'vitest'
import { recordingPage } from './recordingPage'

const { launch } = recordingPage()

describe('editor commands', () => {
  test('tool, geo kind and colour reach the editor and the selected shapes', () => {
    const editor = launch()
    const id = createShapeId('box')
    editor.createShape({ id, type: 'geo', x: 0, y: 0, props: { w: 10, h: 10 } })
    editor.select(id)

    window.tldrawSetGeoShape!('ellipse')
    expect(editor.getCurrentToolId()).toBe('geo')
    expect(editor.getStyleForNextShape(GeoShapeGeoStyle)).toBe('ellipse')
    expect(editor.getShape(id)).toMatchObject({ props: { geo: 'ellipse' } })

    window.tldrawSetColor!('red')
    expect(editor.getStyleForNextShape(DefaultColorStyle)).toBe('red')
    expect(editor.getShape(id)).toMatchObject({ props: { color: 'red' } })

    window.tldrawSetTool!('hand')
    expect(editor.getCurrentToolId()).toBe('hand')
    // What the editor does not know is refused and changes nothing.
    expect(window.tldrawSetTool!('paintbrush')).toMatch(/^Error:/)
    expect(window.tldrawSetColor!('mauve')).toMatch(/^Error:/)
    expect(window.tldrawSetGeoShape!('blob')).toMatch(/^Error:/)
    expect(editor.getCurrentToolId()).toBe('hand')
  })

  test('undo and redo walk the history; zoom steps move the camera', () => {
    const editor = launch()
    const id = createShapeId('note')
    editor.markHistoryStoppingPoint()
    editor.createShape({ id, type: 'geo', x: 0, y: 0, props: { w: 10, h: 10 } })
    window.tldrawUndo!()
    expect(editor.getShape(id)).toBeUndefined()
    window.tldrawRedo!()
    expect(editor.getShape(id)).toBeDefined()

    const before = editor.getZoomLevel()
    window.tldrawZoomIn!()
    expect(editor.getZoomLevel()).toBeGreaterThan(before)
    window.tldrawZoomOut!()
    expect(editor.getZoomLevel()).toBeCloseTo(before)
  })

  test('the halo flag is on the root element only while asked for', () => {
    window.kivoSetCalloutHaloForMedia!(true)
    expect(document.documentElement.hasAttribute('data-callout-halo')).toBe(true)
    window.kivoSetCalloutHaloForMedia!(false)
    expect(document.documentElement.hasAttribute('data-callout-halo')).toBe(false)
  })
})
