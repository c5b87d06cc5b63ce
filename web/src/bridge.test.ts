import { createShapeId, type Editor } from 'tldraw'
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test } from 'vitest'
import { connectEditor, installBridge, type LoadResult } from './bridge'
import { buildPagesState } from './editorState'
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

test('before the editor mounts, both functions answer "Error: Editor not ready"', () => {
  expect(getState()).toBe('Error: Editor not ready')
  expect(load('{}')).toBe('Error: Editor not ready')
})

test('connecting posts editorStatus once the editor can take a snapshot', () => {
  launch()
  expect(posts).toEqual([{ name: 'editorStatus', body: 'ready' }])
  expect(JSON.parse(getState())).toHaveProperty('schema')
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
    ['has an invalid shape prop', editDoc((d) => void (d.store['shape:job'].props.w = 'wide')), /props\.w/],
    ['has an unregistered shape type', editDoc((d) => void (d.store['shape:job'].type = 'mystery')), /mystery/],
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
