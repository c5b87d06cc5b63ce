import { DefaultColorStyle, GeoShapeGeoStyle, type Editor } from 'tldraw'
import { afterEach, describe, expect, test } from 'vitest'
import { buildEditorState, buildPagesState } from './editorState'
import { createTestEditor } from './testEditor'

let editor: Editor
afterEach(() => editor?.dispose())

describe('buildPagesState', () => {
  test('lists pages in document order with position, key and current page', () => {
    editor = createTestEditor()
    const first = editor.getPages()[0]
    // Created last but ordered first: position must follow the fractional key.
    editor.createPage({ name: 'Before', index: 'a0' as typeof first.index })
    editor.createPage({ name: 'After' })
    const after = editor.getPages().find((p) => p.name === 'After')!
    editor.setCurrentPage(after.id)

    const state = buildPagesState(editor)

    expect(state.currentPageId).toBe(after.id)
    expect(state.totalPages).toBe(3)
    expect(state.pages.map((p) => [p.name, p.index])).toEqual([
      ['Before', 0],
      [first.name, 1],
      ['After', 2],
    ])
    for (const summary of state.pages) {
      expect(summary.indexKey).toBe(editor.getPage(summary.id as typeof first.id)!.index)
    }
  })

  test.each([
    { pages: 1, canCreateMore: true },
    { pages: 2, canCreateMore: true },
    { pages: 3, canCreateMore: false },
  ])('with $pages of 3 allowed pages, canCreateMore is $canCreateMore', ({ pages, canCreateMore }) => {
    editor = createTestEditor({ maxPages: 3 })
    for (let i = 1; i < pages; i++) editor.createPage({ name: `Page ${i + 1}` })
    expect(buildPagesState(editor)).toMatchObject({ totalPages: pages, canCreateMore })
  })
})

describe('buildEditorState', () => {
  test('reports a fresh editor', () => {
    editor = createTestEditor()
    expect(buildEditorState(editor)).toEqual({
      tool: 'select',
      geoShape: 'rectangle',
      color: 'black',
      zoom: 100,
      pages: buildPagesState(editor),
    })
  })

  test('follows tool, next-shape styles and zoom, with zoom as a whole percent', () => {
    editor = createTestEditor()
    editor.setCurrentTool('draw')
    editor.setStyleForNextShapes(GeoShapeGeoStyle, 'ellipse')
    editor.setStyleForNextShapes(DefaultColorStyle, 'red')
    editor.setCamera({ x: 0, y: 0, z: 1.236 })

    expect(buildEditorState(editor)).toMatchObject({
      tool: 'draw',
      geoShape: 'ellipse',
      color: 'red',
      zoom: 124,
    })
  })
})
