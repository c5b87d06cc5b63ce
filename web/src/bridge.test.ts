import { createShapeId, type Editor, type TLImageShape, type TLShapeId, type TLVideoShape } from 'tldraw'
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test } from 'vitest'
import { connectEditor, installBridge, type LoadResult } from './bridge'
import { buildPagesState } from './editorState'
import { pageFunctionNames, type AssetSource, type PageFunctions } from './generated/pageContract'
import { postToNative } from './native'
import { setNotice } from './notices'
import { provenance, provenanceMode } from './provenance'
import { createTestEditor } from './testEditor'

type Post = { name: string; body: unknown }
let posts: Post[]
const cleanups: Array<() => void> = []

beforeAll(() => {
  // tldraw reports store changes synchronously under test; the app gets them a frame
  // later, which is what decides whether a load is mistaken for an edit.
  ;(globalThis as Record<string, unknown>).__FORCE_RAF_IN_TESTS__ = true
  installBridge()
})
afterAll(() => {
  delete (globalThis as Record<string, unknown>).__FORCE_RAF_IN_TESTS__
})

beforeEach(() => {
  posts = []
  const handler = (name: string) => ({ postMessage: (body: unknown) => posts.push({ name, body }) })
  window.webkit = {
    messageHandlers: {
      editorStatus: handler('editorStatus'),
      documentDidChange: handler('documentDidChange'),
    },
  }
})
afterEach(() => {
  while (cleanups.length) cleanups.pop()!()
  delete window.webkit
})

function launch(): Editor {
  const editor = createTestEditor()
  const disconnect = connectEditor(editor)
  cleanups.push(() => {
    disconnect()
    editor.dispose()
  })
  return editor
}

const getState = () => window.kivoGetCanvasState!()
const load = (text: string) => window.kivoLoadSnapshot!(text)
const pixel = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='
const dataSource: AssetSource = { type: 'dataUrl', src: `data:image/png;base64,${pixel}`, mimeType: 'image/png' }
const jobId = '6F1C2B9E-3D4A-4E5B-8C7D-9A0B1C2D3E4F'
type ImageArguments = Parameters<PageFunctions['kivoCreateTldrawImageShape']>
const createImage = (...changes: Array<[number, ImageArguments[number]]>) => {
  const args: ImageArguments = [dataSource, 'screenshot_6F1C2B.png', 450, 40, 800, 450, jobId, false, false, null, null]
  for (const [index, value] of changes) (args as unknown[])[index] = value
  return window.kivoCreateTldrawImageShape!(...args)
}
const changePosts = () => posts.filter((p) => p.name === 'documentDidChange')
const frames = () => new Promise((resolve) => setTimeout(resolve, 60))

function drawSomething(editor: Editor) {
  editor.createShape({
    id: createShapeId('job'),
    type: 'rovaz-placeholder',
    x: 40,
    y: 60,
    props: { interactionId: 'job-1', statusMessage: 'Queued', provider: 'flux', elapsedTime: '3.0s' },
  })
  editor.createShape({ type: 'geo', x: 400, y: 0, props: { w: 100, h: 80 } })
  editor.createPage({ name: 'Sketches' })
}

test('the page defines every function of the contract', () => {
  for (const name of pageFunctionNames) expect(typeof window[name], name).toBe('function')
})

test('a function or message the contract does not name does not compile', () => {
  // Checked by tsc, which runs before these tests; at run time these lines do nothing.
  const extra: Partial<PageFunctions> = {
    // @ts-expect-error the contract has no such function
    kivoNotInTheContract: () => 'Error: never',
  }
  expect(Object.keys(extra)).toEqual(['kivoNotInTheContract'])
  // Compiled, never called.
  const typedPosts = () => {
    postToNative('zoomChanged', 125)
    // @ts-expect-error the contract has no such message
    postToNative('zoomChange', 125)
    // @ts-expect-error the body of zoomChanged is a number
    postToNative('zoomChanged', '125%')
  }
  expect(typedPosts).toBeTypeOf('function')
})

test('before the editor mounts, the editor\'s functions answer "Error: Editor not ready"', () => {
  expect(getState()).toBe('Error: Editor not ready')
  expect(load('{}')).toBe('Error: Editor not ready')
  expect(createImage()).toBe('Error: Editor not ready')
})

test('connecting posts editorStatus once the editor can take a snapshot', () => {
  launch()
  expect(posts).toEqual([{ name: 'editorStatus', body: 'ready' }])
  expect(JSON.parse(getState())).toHaveProperty('schema')
})

test('a notice from the native side stays until the person closes it', () => {
  const told: Array<[string, string, boolean]> = []
  cleanups.push(setNotice((title, description, keepOpen) => told.push([title, description, keepOpen])))
  window.kivoTellPerson!('Kept', 'in canvas-backups')
  expect(told).toEqual([['Kept', 'in canvas-backups', true]])
})

test('a notice with an id stays as one, replaced by the newest, until it is ended', () => {
  // As the editor's toasts keep them: one of an id replaces the one shown.
  const shown = new Map<string, [string, string, boolean]>()
  let unnamed = 0
  cleanups.push(
    setNotice(
      (title, description, keepOpen, id) => shown.set(id ?? `unnamed-${unnamed++}`, [title, description, keepOpen]),
      (id) => shown.delete(id),
    ),
  )
  window.kivoTellPerson!('Kept', 'in canvas-backups')
  window.kivoShowNotice!('saving', 'Not saved', 'The disk is full.')
  window.kivoShowNotice!('saving', 'Not saved', 'The folder is read-only.')
  expect([...shown.values()]).toEqual([
    ['Kept', 'in canvas-backups', true],
    ['Not saved', 'The folder is read-only.', true],
  ])
  window.kivoEndNotice!('saving')
  expect([...shown.values()]).toEqual([['Kept', 'in canvas-backups', true]])
})

test('the page still works without native message handlers', () => {
  delete window.webkit
  const editor = launch()
  drawSomething(editor)
  expect(load(getState())).toMatchObject({ success: true })
})

describe('saving and reopening', () => {
  test('a document saved in one launch reopens identically in the next', () => {
    drawSomething(launch())
    const saved = getState()
    const parsed = JSON.parse(saved)
    expect(Object.keys(parsed).sort()).toEqual(['schema', 'store'])
    cleanups.pop()!()

    launch()
    const result = load(saved) as LoadResult
    const reopened = JSON.parse(getState())

    expect(reopened.store).toEqual(parsed.store)
    expect(result).toEqual({
      success: true,
      tool: 'select',
      geoShape: 'rectangle',
      color: 'black',
      zoom: 100,
      pages: expect.objectContaining({ totalPages: 2, canCreateMore: true }),
      // The text the page wrote counts as taken.
      taken: { epoch: expect.any(String), version: expect.any(Number) },
    })
  })

  test('repeated launches keep exactly one user record in the document', () => {
    drawSomething(launch())
    let saved = getState()
    for (let i = 0; i < 3; i++) {
      cleanups.pop()!()
      launch()
      load(saved)
      saved = getState()
    }
    const users = Object.keys(JSON.parse(saved).store).filter((id) => id.startsWith('user:'))
    expect(users).toEqual(['user:tamsel'])
  })

  test('the result describes the loaded document, not the one it replaced', () => {
    const editor = launch()
    drawSomething(editor)
    const saved = getState()
    const twoPages = buildPagesState(editor)
    editor.createPage({ name: 'Third' })

    const result = load(saved) as LoadResult
    expect(result.pages.pages).toEqual(twoPages.pages)
    expect(result.pages.totalPages).toBe(2)
  })

  test('a collection without a file, or created empty, opens as an empty document', async () => {
    for (const text of ['', '{"kivoDenEmptyCollection":true}']) {
      const editor = launch()
      drawSomething(editor)
      await frames()
      posts = []

      const result = load(text) as LoadResult
      await frames()

      expect(result, text).toMatchObject({ success: true })
      expect(editor.getCurrentPageShapeIds().size, text).toBe(0)
      expect(changePosts(), text).toEqual([])
      cleanups.pop()!()
    }
    launch()
    expect(load('{"kivoDenEmptyCollection":true,"x":1}')).toMatch(/^Error:/)
  })

  test('a document written with a byte-order mark opens as it would without one', () => {
    const editor = launch()
    drawSomething(editor)
    const saved = getState()
    const shapes = editor.getCurrentPageShapeIds().size
    for (const text of ['\uFEFF' + saved, '\uFEFF{"kivoDenEmptyCollection":true}']) {
      cleanups.pop()!()
      const reopened = launch()
      expect(load(text), text.slice(0, 30)).toMatchObject({ success: true })
      expect(reopened.getCurrentPageShapeIds().size).toBe(text.includes('kivoDen') ? 0 : shapes)
    }
    expect(load('\uFEFF' + saved)).toMatchObject({ taken: { epoch: expect.any(String) } })
  })

  test('a load leaves nothing to undo from the previous document', () => {
    const editor = launch()
    const empty = getState()
    drawSomething(editor)
    expect(editor.getCanUndo()).toBe(true)

    load(empty)

    expect(editor.getCanUndo()).toBe(false)
  })
})

describe('a placeholder saved by an earlier writer', () => {
  // Schema versions as earlier documents carry them: the placeholder's sequence at 0, or absent.
  const cases: Array<[string, number | undefined, unknown, string]> = [
    ['text', 0, '38.4s', '38.4s'],
    ['text, with no version for the shape', undefined, '2m 5s', '2m 5s'],
    ['seconds', 0, 3, '3.0s'],
    ['seconds from a minute on', 0, 125.9, '2m 5s'],
    ['seconds, with no version for the shape', undefined, 12.34, '12.3s'],
  ]

  test.each(cases)('loads with its elapsed time as %s', (_, version, stored, shown) => {
    drawSomething(launch())
    const doc = JSON.parse(getState())
    const sequences = doc.schema.sequences
    if (version === undefined) delete sequences['com.tldraw.shape.rovaz-placeholder']
    else sequences['com.tldraw.shape.rovaz-placeholder'] = version
    doc.store['shape:job'].props.elapsedTime = stored

    expect(load(JSON.stringify(doc))).toMatchObject({ success: true })

    const reopened = JSON.parse(getState())
    expect(reopened.store['shape:job'].props).toMatchObject({ interactionId: 'job-1', elapsedTime: shown })
    expect(load(getState())).toMatchObject({ success: true })
  })
})

describe('a snapshot that cannot be loaded', () => {
  const editDoc = (edit: (doc: Record<string, any>) => unknown) => (saved: string) => {
    const doc = JSON.parse(saved)
    const replaced = edit(doc)
    return JSON.stringify(replaced ?? doc)
  }
  const cases: Array<[string, (saved: string) => string, RegExp?]> = [
    ['is not JSON', () => '{"store": ', undefined],
    ['is a .tldr file', editDoc((d) => ({ tldrawFileFormatVersion: 1, schema: d.schema, records: Object.values(d.store) })), /snapshot/],
    ['has no schema', editDoc((d) => ({ store: d.store })), /snapshot/],
    ['comes from a newer tldraw', editDoc((d) => void (d.schema.sequences['com.tldraw.shape'] = 999)), undefined],
  ]

  test.each(cases)('because it %s returns an error and keeps the open document', async (_, make, message) => {
    const editor = launch()
    drawSomething(editor)
    await frames()
    const before = getState()
    const bad = make(before)
    posts = []

    const result = load(bad)

    expect(result).toMatch(/^Error: /)
    if (message) expect(result).toMatch(message)
    expect(getState()).toBe(before)
    await frames()
    expect(changePosts()).toEqual([])
  })
})

describe('documentDidChange', () => {
  test('is posted for user edits and not for loads', async () => {
    const editor = launch()
    await frames()
    const saved = getState()
    expect(changePosts()).toEqual([])

    drawSomething(editor)
    await frames()
    expect(changePosts().length).toBeGreaterThan(0)
    expect(changePosts()[0].body).toBe('changed')

    posts = []
    load(saved)
    await frames()
    expect(changePosts()).toEqual([])

    editor.createShape({ type: 'geo', x: 0, y: 0 })
    await frames()
    expect(changePosts()).toHaveLength(1)
  })

  test('is not posted when a loaded document lacks the app user record', async () => {
    launch()
    const saved = JSON.parse(getState())
    delete saved.store['user:tamsel']
    await frames()
    posts = []

    load(JSON.stringify(saved))
    await frames()

    expect(changePosts()).toEqual([])
    expect(JSON.parse(getState()).store).toHaveProperty(['user:tamsel'])
  })

  test('is not posted for the running time of a job, which undo leaves alone', async () => {
    const editor = launch()
    window.kivoCreateRovazPlaceholder!(0, 0, 400, 300, jobId, 'Generating...')
    editor.markHistoryStoppingPoint()
    const geoId = createShapeId('edit')
    editor.createShape({ id: geoId, type: 'geo', x: 500, y: 0 })
    await frames()
    posts = []

    expect(window.kivoUpdatePlaceholderElapsedTime!(jobId, '1.0s')).toBe(true)
    expect(window.kivoUpdatePlaceholderElapsedTime!(jobId, '2.0s')).toBe(true)
    await frames()
    expect(changePosts()).toEqual([])

    // Undo takes back the user's last edit and leaves the running time as it is.
    editor.undo()
    expect(editor.getShape(geoId)).toBeUndefined()
    const placeholder = editor.getCurrentPageShapes().find((shape) => shape.type === 'rovaz-placeholder')
    expect(placeholder?.props).toMatchObject({ elapsedTime: '2.0s' })
  })

  test('is not posted for camera or selection changes', async () => {
    const editor = launch()
    drawSomething(editor)
    await frames()
    posts = []

    editor.setCamera({ x: 100, y: 50, z: 2 })
    editor.selectAll()
    await frames()

    expect(changePosts()).toEqual([])
  })
})

describe('a generated image placed by the native side', () => {
  test('becomes an asset and an image shape at the given place, marked with its job', async () => {
    const editor = launch()
    await frames()
    posts = []

    const id = createImage()

    expect(id).toMatch(/^shape:/)
    const shape = editor.getShape(id as TLShapeId) as TLImageShape
    expect(shape).toMatchObject({
      type: 'image',
      parentId: editor.getCurrentPageId(),
      x: 450,
      y: 40,
      props: { w: 800, h: 450 },
      meta: { kivoDenInteractionId: jobId, isPlaceholder: false, placeholderSized: false },
    })
    expect(editor.getAsset(shape.props.assetId!)).toMatchObject({
      type: 'image',
      props: { name: 'screenshot_6F1C2B.png', src: dataSource.src, mimeType: 'image/png', w: 800, h: 450 },
    })
    // A placed result is part of the document: it is saved, and it reopens.
    await frames()
    expect(changePosts().length).toBeGreaterThan(0)
    expect(JSON.parse(getState()).store).toHaveProperty([id as string])
  })

  test('goes into the frame that held its placeholder, else onto the placeholder\'s page', () => {
    const editor = launch()
    const frame = createShapeId('frame')
    editor.createShape({ id: frame, type: 'frame', x: 100, y: 100, props: { w: 1000, h: 800 } })
    editor.createPage({ name: 'Other' })
    const other = editor.getPages()[1].id

    const inFrame = editor.getShape(createImage([3, 140], [9, frame]) as TLShapeId)!
    expect(inFrame.parentId).toBe(frame)
    expect(editor.getShapePageBounds(inFrame)).toMatchObject({ x: 450, y: 140 })

    const gone = editor.getShape(createImage([9, 'shape:deleted'], [10, other]) as TLShapeId)!
    expect(gone.parentId).toBe(other)
    const nowhere = editor.getShape(createImage([9, 'shape:deleted'], [10, 'page:deleted']) as TLShapeId)!
    expect(nowhere.parentId).toBe(editor.getCurrentPageId())
  })

  test('by address keeps the address as the asset\'s source', () => {
    const editor = launch()
    const source: AssetSource = { type: 'assetUrl', src: 'http://127.0.0.1:4000/assets/a.png', mimeType: 'image/png' }
    const shape = editor.getShape(createImage([0, source], [8, true]) as TLShapeId) as TLImageShape
    expect(shape.meta.placeholderSized).toBe(true)
    expect(editor.getAsset(shape.props.assetId!)?.props).toMatchObject({ src: source.src })
  })

  const refused: Array<[string, Array<[number, ImageArguments[number]]>]> = [
    ['an unknown kind of source', [[0, { type: 'file', src: 'x', mimeType: 'image/png' } as unknown as AssetSource]]],
    ['no width', [[4, 0]]],
    ['a position that is no number', [[2, Number.NaN]]],
  ]
  test.each(refused)('with %s is refused and leaves the document as it was', (_, changes) => {
    launch()
    const before = getState()
    expect(createImage(...changes)).toMatch(/^Error: /)
    expect(getState()).toBe(before)
  })
})

describe('provenance from the native side', () => {
  const id = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`
  const record = { id: id(11), type: 'image', shapeId: "shape:it's", shapeType: 'image', provider: 'gemini' }

  test('replaces what the page knows, and keeps it without an editor', () => {
    const answer = window.kivoSetProvenanceData!(
      { "shape:it's": record },
      { inputs: [id(11), [id(1), id(2)]], outputs: [id(1), [id(11)], id(2), [id(11)]] },
    )
    expect(answer).toBeUndefined()
    const known = provenance.get()
    expect(known.records.get("shape:it's")).toEqual(record)
    expect(known.inputs.get(id(11))).toEqual([id(1), id(2)])
    expect(known.outputs.get(id(2))).toEqual([id(11)])

    expect(window.kivoSetProvenanceData!({}, { inputs: [], outputs: [] })).toBeUndefined()
    expect(provenance.get().records.size).toBe(0)
  })

  test('of the wrong form is refused and changes nothing', () => {
    window.kivoSetProvenanceData!({ a: record }, { inputs: [], outputs: [] })
    const before = provenance.get()
    const broken = [
      [{ a: { type: 'image' } }, { inputs: [], outputs: [] }],
      [{ a: record }, { inputs: [id(1)], outputs: [] }],
      [{ a: record }, { inputs: [id(1), id(2)], outputs: [] }],
      [{ a: record }, null],
    ] as unknown as Array<Parameters<PageFunctions['kivoSetProvenanceData']>>
    for (const [records, graph] of broken) {
      expect(window.kivoSetProvenanceData!(records, graph)).toMatch(/^Error: /)
    }
    expect(provenance.get()).toBe(before)
  })

  test('mode follows the native side', () => {
    for (const mode of ['provenance', 'source', null] as const) {
      expect(window.kivoSetProvenanceMode!(mode)).toBeUndefined()
      expect(provenanceMode.get()).toBe(mode)
    }
    expect(window.kivoSetProvenanceMode!('everything' as never)).toMatch(/^Error: /)
    expect(provenanceMode.get()).toBe(null)
  })
})

describe('generation placeholders', () => {
  const placeholders = (editor: Editor) =>
    editor.getCurrentPageShapes().filter((shape) => shape.type === 'rovaz-placeholder')

  test('a job places one placeholder, shows its progress and failure, and leaves with where it stood', () => {
    const editor = launch()
    const id = window.kivoCreateRovazPlaceholder!(120, 80, 400, 300, jobId, 'Preparing image generation...')
    expect(id).toMatch(/^shape:/)
    // A repeated start keeps the one placeholder.
    expect(window.kivoCreateRovazPlaceholder!(0, 0, 10, 10, jobId, 'Again')).toBe(id)
    expect(placeholders(editor)).toHaveLength(1)

    expect(window.kivoUpdateRovazPlaceholderStatus!(jobId.toLowerCase(), 'Queued')).toBe(true)
    expect(window.kivoUpdatePlaceholderElapsedTime!(jobId, '2m 5s')).toBe(true)
    expect(window.kivoUpdatePlaceholderError!(jobId, 'Timed out', true, 'GEMINI')).toBe(true)
    expect(placeholders(editor)[0]!.props).toMatchObject({
      w: 400,
      h: 300,
      statusMessage: 'Timed out',
      elapsedTime: '2m 5s',
      isError: true,
      isRetryable: true,
      provider: 'GEMINI',
    })

    // Moved into a frame by the user: the bounds are still in page coordinates.
    const frameId = createShapeId('frame')
    editor.createShape({ id: frameId, type: 'frame', x: 100, y: 50, props: { w: 800, h: 800 } })
    editor.reparentShapes([id as TLShapeId], frameId)
    expect(window.kivoRemovePlaceholderAndReturnPosition!(jobId)).toEqual({
      x: 120,
      y: 80,
      width: 400,
      height: 300,
      parentId: frameId,
      pageId: editor.getCurrentPageId(),
    })
    expect(editor.getShape(id as TLShapeId)).toBeUndefined()
  })

  test("many jobs' placeholders go at once, each answered with where it stood", () => {
    const editor = launch()
    const jobs = ['1A2B3C4D-0000-4000-8000-000000000001', '1A2B3C4D-0000-4000-8000-000000000002']
    const kept = '1A2B3C4D-0000-4000-8000-000000000003'
    window.kivoCreateRovazPlaceholder!(10, 20, 100, 50, jobs[0], 'a')
    window.kivoCreateRovazPlaceholder!(300, 20, 100, 50, kept, 'b')
    const otherPage = editor.getCurrentPageId()
    editor.createPage({ name: 'Second' })
    editor.setCurrentPage(editor.getPages()[1].id)
    window.kivoCreateRovazPlaceholder!(40, 60, 200, 80, jobs[1], 'c')

    // Asked in either case, and for a job without a placeholder.
    const asked = [jobs[0].toLowerCase(), jobs[1], '1A2B3C4D-0000-4000-8000-0000000000FF']
    const removed = window.kivoRemovePlaceholders!(asked)
    expect(removed).toEqual([
      { interactionId: asked[0], bounds: { x: 10, y: 20, width: 100, height: 50, parentId: otherPage, pageId: otherPage } },
      {
        interactionId: jobs[1],
        bounds: { x: 40, y: 60, width: 200, height: 80, parentId: editor.getCurrentPageId(), pageId: editor.getCurrentPageId() },
      },
    ])
    const left = editor.store.allRecords().filter((r) => r.typeName === 'shape' && r.type === 'rovaz-placeholder')
    expect(left.map((shape) => (shape as { props: { interactionId: string } }).props.interactionId)).toEqual([kept])
    expect(window.kivoRemovePlaceholders!([])).toEqual([])
  })

  test('a job without a placeholder changes nothing', () => {
    const editor = launch()
    const other = '0D1C2B9E-3D4A-4E5B-8C7D-9A0B1C2D3E4F'
    expect(window.kivoUpdateRovazPlaceholderStatus!(other, 'x')).toBe(false)
    expect(window.kivoUpdatePlaceholderElapsedTime!(other, '1.0s')).toBe(false)
    expect(window.kivoUpdatePlaceholderError!(other, 'x', false, 'OPENAI')).toBe(false)
    expect(window.kivoRemovePlaceholderAndReturnPosition!(other)).toBeNull()
    expect(window.kivoCreateRovazPlaceholder!(0, 0, 0, 10, other, 'x')).toMatch(/^Error: /)
    expect(window.kivoCreateRovazPlaceholder!(Number.NaN, 0, 10, 10, other, 'x')).toMatch(/^Error: /)
    expect(placeholders(editor)).toHaveLength(0)
  })

  test('a read-only canvas refuses a result rather than dropping it, and takes it once editable again', () => {
    const editor = launch()
    window.kivoSetReadOnly!(true)
    expect(window.kivoCreateTldrawTextShape!('A poem', 10, 20, 240, jobId)).toBe('Error: The canvas is read-only')
    expect(editor.getCurrentPageShapes()).toHaveLength(0)
    window.kivoSetReadOnly!(false)
    const textId = window.kivoCreateTldrawTextShape!('A poem', 10, 20, 240, jobId) as TLShapeId
    expect(editor.getShape(textId)).toMatchObject({ type: 'text' })
  })

  test('results take the place: a text of the given width and a video fitted by the native side', () => {
    const editor = launch()
    const textId = window.kivoCreateTldrawTextShape!('A poem', 10, 20, 240, jobId) as TLShapeId
    const text = editor.getShape(textId)!
    expect(text).toMatchObject({ type: 'text', x: 10, y: 20, props: { w: 240 }, meta: { kivoDenInteractionId: jobId } })
    const videoSource: AssetSource = { type: 'assetUrl', src: 'http://localhost:7001/assets/a.mp4', mimeType: 'video/mp4' }
    const videoId = window.kivoCreateTldrawVideoShape!(videoSource, 'a.mp4', 0, 87.5, 400, 225, jobId, true, null, null)
    const video = editor.getShape(videoId as TLShapeId)!
    expect(video).toMatchObject({ type: 'video', x: 0, y: 87.5, props: { w: 400, h: 225 } })
    const asset = editor.getAsset((video as TLVideoShape).props.assetId!)!
    expect(asset.props).toMatchObject({ name: 'a.mp4', src: videoSource.src, mimeType: 'video/mp4' })
  })
})
