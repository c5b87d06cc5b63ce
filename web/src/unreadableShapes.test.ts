import { readdirSync, readFileSync } from 'node:fs'
import { dirname, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import {
  defaultAddFontsFromNode,
  tipTapDefaultExtensions,
  type Editor,
  type TLAsset,
  type TLAssetId,
  type TLBindingId,
  type TLShapeId,
} from 'tldraw'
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
  Object.values(JSON.parse(text).store as Record<string, { id: string; typeName: string } | null>)
    .flatMap((record) => (record?.typeName === 'shape' ? [record.id] : []))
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

type StoredDocument = {
  store: Record<string, Record<string, unknown> & { props?: Record<string, unknown> }>
  schema: { sequences: Record<string, number> }
}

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

// What the person reads when some of the document could not be shown: shapes and pages by
// number, anything else as a part of the canvas.
const NOTICE = {
  aPart: ['Part of the canvas could not be read', "It stays in the collection's file as it was."],
  aPage: ['A page could not be shown', "It stays in the collection's file as it was."],
  aPageAndShapes: (shapes: number) => [
    `A page and ${shapes} shapes could not be shown`,
    "They stay in the collection's file as they were.",
  ],
} satisfies Record<string, unknown>

describe('a document with records the editor cannot hold', () => {
  const cases: Array<{
    name: string
    change: (doc: StoredDocument) => void
    shapes: string[]
    records: string[]
    // Shapes alone (and what goes with them) are told by their number.
    told?: string[]
  }> = [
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
    {
      name: 'a geo shape whose kind the schema does not know',
      change: (doc) => {
        doc.store['shape:geo'].props!.geo = 'not-a-geo'
      },
      shapes: ['shape:geo'],
      records: [],
    },
    {
      name: 'a frame with a prop of the wrong kind, with the shapes it holds',
      change: (doc) => {
        doc.store['shape:frame'].props!.w = 'wide'
      },
      shapes: ['shape:draw', 'shape:frame'],
      records: [],
    },
    {
      name: 'a shape of a type the editor does not know, with an arrow bound to it',
      change: (doc) => {
        doc.store['shape:note'].type = 'sticker'
        bindArrowTo(doc, 'shape:note')
      },
      shapes: ['shape:note'],
      records: ['binding:arrow'],
    },
    {
      name: 'a shape of an older version that its migrations cannot read',
      change: (doc) => {
        doc.schema.sequences['com.tldraw.shape.geo'] = 9
        doc.store['shape:geo'].props = 'wide' as never
        delete doc.store['shape:groupA'].props!.richText
        doc.store['shape:groupA'].props!.text = ''
      },
      shapes: ['shape:geo'],
      records: [],
    },
    {
      name: 'a binding of a type the editor does not know',
      change: (doc) => {
        bindArrowTo(doc, 'shape:geo')
        doc.store['binding:arrow'].type = 'tether'
      },
      shapes: [],
      records: ['binding:arrow'],
      told: NOTICE.aPart,
    },
    {
      name: 'a binding to a shape the document lacks',
      change: (doc) => bindArrowTo(doc, 'shape:gone'),
      shapes: [],
      records: ['binding:arrow'],
      told: NOTICE.aPart,
    },
    {
      name: 'a shape on a page the document lacks, and one in a group it lacks',
      change: (doc) => {
        doc.store['shape:geo'].parentId = 'page:gone'
        doc.store['shape:note'].parentId = 'shape:gone'
      },
      shapes: ['shape:geo', 'shape:note'],
      records: [],
    },
    {
      name: 'a page the schema refuses, with the shapes on it',
      change: (doc) => {
        doc.store['page:second'] = { id: 'page:second', typeName: 'page', name: 42, index: 'a2', meta: {} }
        doc.store['shape:geo'].parentId = 'page:second'
        doc.store['shape:note'].parentId = 'page:second'
      },
      shapes: ['shape:geo', 'shape:note'],
      records: ['page:second'],
      told: NOTICE.aPageAndShapes(2),
    },
    {
      name: 'an empty page the schema refuses',
      change: (doc) => {
        doc.store['page:second'] = { id: 'page:second', typeName: 'page', name: 'Two', index: 7, meta: {} }
      },
      shapes: [],
      records: ['page:second'],
      told: NOTICE.aPage,
    },
    {
      name: 'a document record the schema refuses',
      change: (doc) => {
        doc.store['document:document'].gridSize = 'fine'
      },
      shapes: [],
      records: ['document:document'],
      told: NOTICE.aPart,
    },
    {
      name: 'a user record the schema refuses',
      change: (doc) => {
        doc.store['user:tamsel'].color = 7
      },
      shapes: [],
      records: ['user:tamsel'],
      told: NOTICE.aPart,
    },
    {
      name: 'a record of a kind the schema does not know',
      change: (doc) => {
        doc.store['comment:1'] = { id: 'comment:1', typeName: 'comment', text: 'later' }
      },
      shapes: [],
      records: ['comment:1'],
      told: NOTICE.aPart,
    },
    {
      name: 'records that are no records: null, a number, one stored under another id',
      change: (doc) => {
        const store = doc.store as Record<string, unknown>
        store['shape:null'] = null
        store['shape:number'] = 7
        store['asset:elsewhere'] = { ...doc.store['asset:bookmark'], id: 'asset:other' }
      },
      shapes: [],
      records: ['asset:elsewhere', 'shape:null', 'shape:number'],
      told: ['3 parts of the canvas could not be read', "They stay in the collection's file as they were."],
    },
  ]

  test.each(cases)('loads the rest, names what it left out and tells the person ($name)', (c) => {
    const { change, shapes, records, told: expected } = c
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
    // The editor always holds a document record and its user's, under ids of their own: where the
    // file's were left out, it holds ones of its own making.
    const standIns = ['document:document', 'user:tamsel']
    expect(Object.keys(saved).filter((id) => left.includes(id) && !standIns.includes(id))).toEqual([])
    for (const id of standIns.filter((id) => left.includes(id))) expect(saved[id]).not.toEqual(doc.store[id])
    expect(shapeIds(JSON.stringify({ store: saved }))).toEqual(
      shapeIds(JSON.stringify(doc)).filter((id) => !shapes.includes(id)),
    )
    measuresEveryShape(editor)
    const notice =
      expected ??
      (shapes.length === 1
        ? ['A shape could not be shown', "It stays in the collection's file as it was."]
        : [`${shapes.length} shapes could not be shown`, "They stay in the collection's file as they were."])
    expect(told).toEqual([[...notice, true]])
    // The editor goes on working: it saves, loads and edits.
    expect(load(window.kivoGetCanvasState!())).not.toHaveProperty('omittedShapeIds')
    editor.createShape({ type: 'geo', x: 0, y: 0, props: { w: 10, h: 10 } })
  })
})

test('a record of an older version is migrated first, not left out', () => {
  launch()
  const doc = JSON.parse(fixture('all-kinds.json')) as StoredDocument
  // Before rich text, a geo shape's label was plain text.
  doc.schema.sequences['com.tldraw.shape.geo'] = 9
  for (const id of ['shape:geo', 'shape:groupA']) {
    delete doc.store[id].props!.richText
    doc.store[id].props!.text = 'Label'
  }
  const result = load(JSON.stringify(doc)) as LoadResult
  expect(result).toMatchObject({ success: true })
  expect(result).not.toHaveProperty('omittedShapeIds')
  const geo = JSON.parse(window.kivoGetCanvasState!()).store['shape:geo']
  expect(JSON.stringify(geo.props.richText)).toContain('Label')
})

describe('ids of records a load left out', () => {
  // The fixture with its image's asset refused: the asset and the image are left out.
  function loadWithoutThePhoto(): Editor {
    const editor = launch()
    const doc = JSON.parse(fixture('all-kinds.json')) as StoredDocument
    doc.store['asset:photo'].props!.src = 'file:///etc/passwd'
    doc.store['shape:frame'].props!.w = 'wide'
    bindArrowTo(doc, 'shape:gone')
    const result = load(JSON.stringify(doc)) as LoadResult
    expect(result.omittedShapeIds?.sort()).toEqual(['shape:draw', 'shape:frame', 'shape:image'])
    expect(result.omittedRecordIds?.sort()).toEqual(['asset:photo', 'binding:arrow'])
    return editor
  }
  const leftOut = ['asset:photo', 'binding:arrow', 'shape:draw', 'shape:frame', 'shape:image']
  const photo = { id: 'asset:photo', typeName: 'asset', type: 'image', meta: {} }
  const photoProps = { name: 'p.png', src: 'http://localhost:5001/assets/p.png', w: 8, h: 8, mimeType: 'image/png' }

  // Each road makes records under ids the load left out; the records must come in under new ones.
  const roads: Array<{ name: string; make: (editor: Editor) => void; made: (editor: Editor) => void }> = [
    {
      name: "a paste of the canvas's own content whose asset has the id",
      make: () => {
        const content = {
          schema: JSON.parse(fixture('all-kinds.json')).schema,
          rootShapeIds: ['shape:image'],
          shapes: [{ ...JSON.parse(fixture('all-kinds.json')).store['shape:image'] }],
          bindings: [],
          assets: [{ ...photo, props: { ...photoProps, isAnimated: false } }],
        }
        expect(window.kivoPasteContent!(JSON.stringify(content), [])).toBeUndefined()
      },
      made: (editor) => {
        const images = editor.getCurrentPageShapes().filter((shape) => shape.type === 'image')
        const pasted = images.find((shape) => shape.id !== 'shape:cropped')!
        const asset = editor.getAsset((pasted.props as { assetId: TLAssetId }).assetId)
        expect(asset?.props).toMatchObject({ src: photoProps.src })
      },
    },
    {
      name: 'shapes, a binding and an asset created with the ids',
      make: (editor) => {
        editor.createAssets([{ ...photo, props: { ...photoProps, isAnimated: false } } as TLAsset])
        editor.createShapes([
          { id: 'shape:frame' as TLShapeId, type: 'frame', x: 0, y: 0, props: { w: 300, h: 300 } },
          {
            id: 'shape:image' as TLShapeId,
            type: 'image',
            parentId: 'shape:frame' as TLShapeId,
            x: 10,
            y: 10,
            props: { assetId: 'asset:photo' as TLAssetId, w: 8, h: 8 },
          },
        ])
        editor.createBinding({
          id: 'binding:arrow' as TLBindingId,
          type: 'arrow',
          fromId: 'shape:arrow' as TLShapeId,
          toId: 'shape:geo' as TLShapeId,
          props: { terminal: 'end', normalizedAnchor: { x: 0.5, y: 0.5 }, isExact: false, isPrecise: false },
        })
      },
      made: (editor) => {
        const frame = editor.getCurrentPageShapes().find((shape) => shape.type === 'frame')!
        const [image] = editor.getSortedChildIdsForParent(frame.id).map((id) => editor.getShape(id)!)
        expect(image.type).toBe('image')
        expect(editor.getAsset((image.props as { assetId: TLAssetId }).assetId)?.props).toMatchObject(photoProps)
        expect(editor.getBindingsToShape('shape:geo' as TLShapeId, 'arrow').map((binding) => binding.fromId)).toEqual([
          'shape:arrow',
        ])
      },
    },
  ]

  test.each(roads)('$name come in under new ids', ({ make, made }) => {
    const editor = loadWithoutThePhoto()
    make(editor)
    const ids = editor.store.allRecords().map((record) => record.id as string)
    expect(ids.filter((id) => leftOut.includes(id))).toEqual([])
    made(editor)
    // As the save hands them to the native side.
    const saved = JSON.parse(window.kivoGetCanvasState!()).store as Record<string, unknown>
    expect(Object.keys(saved).filter((id) => leftOut.includes(id))).toEqual([])
  })

  test('a document whose only page is refused opens on a page of another id', () => {
    const editor = launch()
    const told: string[] = []
    cleanups.push(setNotice((title) => told.push(title)))
    const doc = JSON.parse(fixture('all-kinds.json')) as StoredDocument
    doc.store['page:page'].name = null
    const result = load(JSON.stringify(doc)) as LoadResult
    expect(result.success).toBe(true)
    expect(result.omittedShapeIds).toHaveLength(17)
    expect(result.omittedRecordIds).toEqual(['page:page'])
    expect(told).toEqual(['A page and 17 shapes could not be shown'])
    const pages = editor.getPages()
    expect(pages).toHaveLength(1)
    expect(pages[0].id).not.toBe('page:page')
    editor.createShape({ type: 'geo', x: 0, y: 0, props: { w: 10, h: 10 } })
    expect(editor.getCurrentPageShapes()).toHaveLength(1)
    expect(Object.keys(JSON.parse(window.kivoGetCanvasState!()).store)).not.toContain('page:page')
  })

  test('a later load frees them', () => {
    const editor = loadWithoutThePhoto()
    expect(load(fixture('all-kinds.json'))).not.toHaveProperty('omittedShapeIds')
    editor.deleteShapes(['shape:frame' as TLShapeId])
    editor.createShape({ id: 'shape:frame' as TLShapeId, type: 'frame', x: 0, y: 0, props: { w: 9, h: 9 } })
    expect(editor.getShape('shape:frame' as TLShapeId)?.props).toMatchObject({ w: 9 })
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
