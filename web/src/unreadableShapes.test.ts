import { readdirSync, readFileSync } from 'node:fs'
import { dirname, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { defaultAddFontsFromNode, tipTapDefaultExtensions, type Editor, type TLShapeId } from 'tldraw'
import { afterEach, beforeAll, describe, expect, test } from 'vitest'
import { connectEditor, installBridge, type LoadResult } from './bridge'
import { setNotice } from './notices'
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

type StoredDocument = { store: Record<string, Record<string, unknown> & { props?: Record<string, unknown> }> }

// The arrow of the fixture bound to `toId`.
function bindArrowTo(doc: StoredDocument, toId: string) {
  doc.store['binding:arrow'] = {
    id: 'binding:arrow',
    typeName: 'binding',
    type: 'arrow',
    fromId: 'shape:arrow',
    toId,
    props: { terminal: 'end', normalizedAnchor: { x: 0.5, y: 0.5 }, isExact: false, isPrecise: false, snap: 'none' },
    meta: {},
  }
}

describe('a document with records the editor cannot hold', () => {
  const cases: Array<{ name: string; change: (doc: StoredDocument) => void; shapes: string[]; records: string[] }> = [
    {
      name: 'a shape that is its own parent, with an arrow bound to it',
      change: (doc) => {
        doc.store['shape:geo'].parentId = 'shape:geo'
        bindArrowTo(doc, 'shape:geo')
      },
      shapes: ['shape:geo'],
      records: ['binding:arrow'],
    },
    {
      name: 'two shapes that hold each other',
      change: (doc) => {
        doc.store['shape:geo'].parentId = 'shape:note'
        doc.store['shape:note'].parentId = 'shape:geo'
      },
      shapes: ['shape:geo', 'shape:note'],
      records: [],
    },
    {
      name: 'a group in a circle of parents, with the shapes it holds',
      change: (doc) => {
        doc.store['shape:group'].parentId = 'shape:groupB'
      },
      shapes: ['shape:group', 'shape:groupA', 'shape:groupB'],
      records: [],
    },
    {
      name: 'an asset whose source the page refuses',
      change: (doc) => {
        doc.store['asset:photo'].props!.src = 'file:///etc/passwd'
      },
      shapes: ['shape:image'],
      records: ['asset:photo'],
    },
    {
      // The arrow's geometry follows the stroke it is bound to, so it cannot be drawn either.
      name: 'a stroke that ends inside a point, with an arrow bound to it',
      change: (doc) => {
        doc.store['shape:draw'].props!.segments = [{ type: 'free', path: 'AAAAAAAAAAAAAAAAAAAA' }]
        bindArrowTo(doc, 'shape:draw')
      },
      shapes: ['shape:arrow', 'shape:draw'],
      records: ['binding:arrow'],
    },
  ]

  test.each(cases)('loads the rest, names what it left out and tells the person ($name)', ({ change, shapes, records }) => {
    const editor = launch()
    const told: Array<[string, string, boolean]> = []
    cleanups.push(setNotice((title, description, keepOpen) => told.push([title, description, keepOpen])))
    const doc = JSON.parse(fixture('all-kinds.json')) as StoredDocument
    change(doc)

    const result = load(JSON.stringify(doc)) as LoadResult

    expect(result.success).toBe(true)
    expect([...(result.omittedShapeIds ?? [])].sort()).toEqual(shapes)
    expect([...(result.omittedRecordIds ?? [])].sort()).toEqual(records)
    const saved = JSON.parse(window.kivoGetCanvasState!()).store as Record<string, unknown>
    const left = [...shapes, ...records]
    expect(Object.keys(saved).filter((id) => left.includes(id))).toEqual([])
    expect(shapeIds(JSON.stringify({ store: saved }))).toEqual(
      shapeIds(JSON.stringify(doc)).filter((id) => !shapes.includes(id)),
    )
    measuresEveryShape(editor)
    expect(told).toEqual([
      shapes.length === 1
        ? ['A shape could not be shown', "It stays in the collection's file as it was.", true]
        : [`${shapes.length} shapes could not be shown`, "They stay in the collection's file as they were.", true],
    ])
    // The editor goes on working: it saves, loads and edits.
    expect(load(window.kivoGetCanvasState!())).not.toHaveProperty('omittedShapeIds')
    editor.createShape({ type: 'geo', x: 0, y: 0, props: { w: 10, h: 10 } })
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
