import { readdirSync, readFileSync } from 'node:fs'
import { dirname, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { defaultAddFontsFromNode, tipTapDefaultExtensions, type Editor, type TLShapeId } from 'tldraw'
import { afterEach, beforeAll, describe, expect, test } from 'vitest'
import { connectEditor, installBridge, type LoadResult } from './bridge'
import { createTestEditor } from './testEditor'

const fixtures = resolve(dirname(fileURLToPath(import.meta.url)), '../../tests/fixtures/canvas')
const fixture = (name: string) => readFileSync(resolve(fixtures, name), 'utf8')

const cleanups: Array<() => void> = []
beforeAll(() => installBridge())
afterEach(() => {
  while (cleanups.length) cleanups.pop()!()
})

// The page's editor, with the rich-text options <Tldraw> supplies, so every kind of shape can be
// measured.
function launch(): Editor {
  const editor = createTestEditor(
    {},
    { tipTapConfig: { extensions: tipTapDefaultExtensions }, addFontsFromNode: defaultAddFontsFromNode },
  )
  const disconnect = connectEditor(editor)
  cleanups.push(() => {
    disconnect()
    editor.dispose()
  })
  return editor
}

const load = (text: string) => window.kivoLoadSnapshot!(text)
const shapeIds = (text: string) =>
  Object.values(JSON.parse(text).store as Record<string, { id: string; typeName: string }>)
    .filter((record) => record.typeName === 'shape')
    .map((record) => record.id)
    .sort()

function measuresEveryShape(editor: Editor) {
  for (const id of editor.store.allRecords().filter((r) => r.typeName === 'shape').map((r) => r.id as TLShapeId)) {
    expect(() => editor.getShapePageBounds(id), id).not.toThrow()
  }
}

describe('a document with a draw shape whose stroke ends inside a point', () => {
  // The first point takes 16 characters and every further one 8.
  const paths: Array<[string, string]> = [
    ['two characters short of a second point, padded', 'AAAAAAAAAAAAAAAAAAAAAA=='],
    ['half a second point', 'AAAAAAAAAAAAAAAAAAAA'],
    ['not even a first point', 'AAAAAAAAAAAA'],
    ['no base64 at all', '!!!!!!!!!!!!!!!!'],
  ]

  test.each(paths)('loads the rest and names the shape it left out (%s)', (_, path) => {
    const editor = launch()
    const doc = JSON.parse(fixture('all-kinds.json'))
    doc.store['shape:draw'].props.segments = [{ type: 'free', path }]

    const result = load(JSON.stringify(doc)) as LoadResult

    expect(result).toMatchObject({ success: true, omittedShapeIds: ['shape:draw'] })
    const kept = shapeIds(window.kivoGetCanvasState!())
    expect(kept).toEqual(shapeIds(JSON.stringify(doc)).filter((id) => id !== 'shape:draw'))
    measuresEveryShape(editor)
    // The editor goes on working: it saves, loads and edits.
    expect(load(window.kivoGetCanvasState!())).not.toHaveProperty('omittedShapeIds')
    editor.createShape({ type: 'geo', x: 0, y: 0, props: { w: 10, h: 10 } })
    expect(shapeIds(window.kivoGetCanvasState!())).toHaveLength(kept.length + 1)
  })

  test('a stroke of whole points is kept', () => {
    launch()
    const doc = JSON.parse(fixture('all-kinds.json'))
    // Three points: 16 + 2 * 8 characters.
    doc.store['shape:draw'].props.segments = [{ type: 'free', path: 'A'.repeat(32) }]
    expect(load(JSON.stringify(doc))).not.toHaveProperty('omittedShapeIds')
    expect(shapeIds(window.kivoGetCanvasState!())).toContain('shape:draw')
  })
})

test.each(readdirSync(fixtures).filter((name) => name.endsWith('.json')))(
  'the canvas fixture %s loads whole and every shape in it can be drawn',
  (name) => {
    const editor = launch()
    const text = fixture(name)
    const result = load(text)
    expect(result).toMatchObject({ success: true })
    expect(result).not.toHaveProperty('omittedShapeIds')
    expect(shapeIds(window.kivoGetCanvasState!())).toEqual(shapeIds(text))
    measuresEveryShape(editor)
  },
)
