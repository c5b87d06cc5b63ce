// What the person's Undo and Redo take back while jobs run: their own edits, each a step, and each
// result a job placed, as a step of its own. A job's placeholder, its progress and its leaving are
// no steps at all, and never join the person's.
import { createShapeId, type Editor, type TLShape, type TLShapeId } from 'tldraw'
import { afterEach, describe, expect, test, vi } from 'vitest'
import type { AssetSource } from './generated/pageContract'
import { RESULT_WAIT_MS } from './generationHistory'
import { recordingPage } from './recordingPage'
import { managedAsset, pointerEvent } from './testEditor'

const { launch } = recordingPage()

const picture: AssetSource = { type: 'assetUrl', src: 'http://localhost:7001/assets/r.png', mimeType: 'image/png' }
const film: AssetSource = { type: 'assetUrl', src: 'http://localhost:7001/assets/r.mp4', mimeType: 'video/mp4' }
const jobs = ['0A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D', '1B2C3D4E-5F6A-4B7C-9D8E-9F0A1B2C3D4E'] as const

// The shapes a test follows, by the name it gave them.
type Named = Map<string, TLShapeId>

function newShapeIds(editor: Editor, before: Set<TLShapeId>): TLShapeId[] {
  return [...editor.getCurrentPageShapeIds()].filter((id) => !before.has(id))
}

// What a person does as the editor's tools do it: a step boundary, then the change.
const person = {
  draws: (name: string) => (editor: Editor, named: Named) => {
    const id = createShapeId(name)
    editor.markHistoryStoppingPoint(`draw ${name}`)
    editor.createShape({ id, type: 'geo', x: 20 * named.size, y: 0, props: { w: 10, h: 10 } })
    named.set(name, id)
  },
  // A change within the person's edit in progress, as typing into a text does: no boundary.
  goesOnWith: (name: string) => (editor: Editor, named: Named) => {
    const id = createShapeId(name)
    editor.createShape({ id, type: 'geo', x: 20 * named.size, y: 40, props: { w: 10, h: 10 } })
    named.set(name, id)
  },
  drops: (name: string) => (editor: Editor, named: Named) => {
    const before = new Set(editor.getCurrentPageShapeIds())
    expect(window.kivoCreateShapesFromAssetUrls!([managedAsset('d.png', 40, 30)], 500, 400)).toBeUndefined()
    named.set(name, only(newShapeIds(editor, before)))
  },
  pastes: (name: string, copied: string) => (editor: Editor, named: Named) => {
    const content = editor.getContentFromCurrentPage([named.get(copied)!])!
    const before = new Set(editor.getCurrentPageShapeIds())
    expect(window.kivoPasteContent!(JSON.stringify(content), [])).toBeUndefined()
    named.set(name, only(newShapeIds(editor, before)))
  },
}

function only<T>(items: T[]): T {
  expect(items).toHaveLength(1)
  return items[0]!
}

function answered(answer: unknown): TLShapeId {
  expect(answer).toMatch(/^shape:/)
  return answer as TLShapeId
}

// What the native side does while a job runs and when it ends.
const job = {
  arrives: (job: string) => () => {
    answered(window.kivoCreateRovazPlaceholder!(300, 200, 400, 300, job, 'Preparing image generation...'))
  },
  reports: (job: string) => () => {
    expect(window.kivoUpdateRovazPlaceholderStatus!(job, 'Generating...')).toBe(true)
    expect(window.kivoUpdatePlaceholderElapsedTime!(job, '3.0s')).toBe(true)
  },
  fails: (job: string) => () => {
    expect(window.kivoUpdatePlaceholderError!(job, 'Timed out', true, 'GEMINI')).toBe(true)
  },
  isCancelled: (job: string) => () => {
    expect(window.kivoRemovePlaceholderAndReturnPosition!(job)).not.toBeNull()
  },
  // A load found these placeholders stale.
  areStale: (...jobs: string[]) => () => {
    expect(window.kivoRemovePlaceholders!(jobs)).toHaveLength(jobs.length)
  },
  endsWithPicture: (job: string, name: string) => (_: Editor, named: Named) => {
    const bounds = window.kivoRemovePlaceholderAndReturnPosition!(job)
    if (bounds === null || typeof bounds === 'string') throw new Error(`no placeholder: ${bounds}`)
    const { x, y, width, height, parentId = null, pageId = null } = bounds
    const place = window.kivoCreateTldrawImageShape!
    named.set(name, answered(place(picture, 'r.png', x, y, width, height, job, false, true, parentId, pageId)))
  },
  endsWithText: (job: string, name: string) => (_: Editor, named: Named) => {
    window.kivoRemovePlaceholderAndReturnPosition!(job)
    named.set(name, answered(window.kivoCreateTldrawTextShape!('a lighthouse at dusk', 300, 200, 400, job)))
  },
  endsWithVideo: (job: string, name: string) => (_: Editor, named: Named) => {
    window.kivoRemovePlaceholderAndReturnPosition!(job)
    named.set(
      name,
      answered(window.kivoCreateTldrawVideoShape!(film, 'r.mp4', 300, 200, 400, 300, job, true, null, null)),
    )
  },
}

type Step = (editor: Editor, named: Named) => void

/** The placeholders with what they show, which neither Undo nor Redo changes. */
function placeholders(editor: Editor): string {
  const shown = editor.store
    .allRecords()
    .filter((record): record is TLShape => record.typeName === 'shape' && record.type === 'rovaz-placeholder')
    .map((shape) => JSON.stringify([shape.id, shape.x, shape.y, shape.props]))
  return shown.sort().join('\n')
}

function present(editor: Editor, named: Named): string[] {
  return [...named].filter(([, id]) => editor.getShape(id) !== undefined).map(([name]) => name)
}

describe('undo and redo while jobs run', () => {
  const cases: Array<{ what: string; steps: Step[]; undoes: string[][] }> = [
    {
      what: 'a result placed after the person dropped a picture and wrote a prompt',
      steps: [
        person.drops('picture'),
        person.draws('prompt'),
        job.arrives(jobs[0]),
        job.reports(jobs[0]),
        job.endsWithPicture(jobs[0], 'result'),
      ],
      undoes: [['result'], ['prompt'], ['picture']],
    },
    {
      what: "a placeholder arriving, reporting and failing between the person's edits",
      steps: [
        person.draws('a'),
        job.arrives(jobs[0]),
        person.draws('b'),
        job.reports(jobs[0]),
        person.draws('c'),
        job.fails(jobs[0]),
      ],
      undoes: [['c'], ['b'], ['a']],
    },
    {
      what: "a job ending between the person's edits",
      steps: [
        person.draws('a'),
        job.arrives(jobs[0]),
        person.draws('b'),
        job.endsWithPicture(jobs[0], 'result'),
        person.draws('c'),
      ],
      undoes: [['c'], ['result'], ['b'], ['a']],
    },
    {
      what: 'a job ending in the middle of an edit of the person',
      steps: [
        person.draws('a'),
        person.goesOnWith('a more'),
        job.arrives(jobs[0]),
        job.endsWithPicture(jobs[0], 'result'),
        person.goesOnWith('a after'),
      ],
      undoes: [['a after'], ['result'], ['a', 'a more']],
    },
    {
      what: "a cancelled job and placeholders a load found stale, between the person's edits",
      steps: [
        job.arrives(jobs[0]),
        job.arrives(jobs[1]),
        person.draws('a'),
        job.isCancelled(jobs[0]),
        person.draws('b'),
        job.areStale(jobs[1]),
      ],
      undoes: [['b'], ['a']],
    },
    {
      what: 'a text and a video result',
      steps: [
        job.arrives(jobs[0]),
        job.arrives(jobs[1]),
        person.draws('a'),
        job.endsWithText(jobs[0], 'text'),
        job.endsWithVideo(jobs[1], 'video'),
      ],
      undoes: [['video'], ['text'], ['a']],
    },
    {
      what: "the person's drops and pastes",
      steps: [person.draws('a'), person.drops('first'), person.drops('second'), person.pastes('copy', 'a')],
      undoes: [['copy'], ['second'], ['first'], ['a']],
    },
  ]

  test.each(cases)('$what: each Undo takes back one step, Redo brings them back', ({ steps, undoes }) => {
    const editor = launch()
    editor.clearHistory()
    const named: Named = new Map()
    for (const step of steps) step(editor, named)
    const shown = placeholders(editor)
    const everything = present(editor, named)
    expect(everything).toEqual([...named.keys()])

    let left = everything
    for (const [index, taken] of undoes.entries()) {
      editor.undo()
      left = left.filter((name) => !taken.includes(name))
      expect(present(editor, named), `after undo ${index + 1}`).toEqual(left)
      expect(placeholders(editor)).toBe(shown)
    }
    expect(editor.getCanUndo()).toBe(false)

    for (const [index, brought] of [...undoes].reverse().entries()) {
      editor.redo()
      left = everything.filter((name) => left.includes(name) || brought.includes(name))
      expect(present(editor, named), `after redo ${index + 1}`).toEqual(left)
      expect(placeholders(editor)).toBe(shown)
    }
    expect(editor.getCanRedo()).toBe(false)
  })

  test('a placeholder the person moved stays gone once its result took its place', () => {
    const editor = launch()
    editor.clearHistory()
    job.arrives(jobs[0])()
    const placeholder = only(newShapeIds(editor, new Set()))
    editor.markHistoryStoppingPoint('move')
    editor.updateShape({ id: placeholder, type: 'rovaz-placeholder', x: 900 })
    const named: Named = new Map()
    job.endsWithPicture(jobs[0], 'result')(editor, named)
    const result = named.get('result')!

    // Neither taking back the result nor the move brings back the placeholder of a job that has ended.
    editor.undo()
    expect(editor.getShape(result)).toBeUndefined()
    expect(placeholders(editor)).toBe('')
    editor.undo()
    expect(placeholders(editor)).toBe('')
    editor.redo()
    editor.redo()
    expect(placeholders(editor)).toBe('')
    expect(editor.getShape(result)).toMatchObject({ x: 900 })
  })
})

// A person's drag, as the pointer gives it to the editor.
function pointer(editor: Editor, name: Parameters<typeof pointerEvent>[0], x: number, y: number, shape?: TLShape) {
  editor.dispatch(pointerEvent(name, x, y, shape))
  editor.emit('tick', 16)
}

function startDragging(editor: Editor, id: TLShapeId): void {
  const shape = editor.getShape(id)!
  pointer(editor, 'pointer_down', shape.x + 5, shape.y + 5, shape)
  pointer(editor, 'pointer_move', shape.x + 60, shape.y + 5)
  pointer(editor, 'pointer_move', shape.x + 105, shape.y + 5)
  expect(editor.getPath()).toBe('select.translating')
}

async function placeWhileDragging(editor: Editor) {
  const dragged = createShapeId('dragged')
  editor.markHistoryStoppingPoint('draw')
  editor.createShape({ id: dragged, type: 'geo', x: 0, y: 0, props: { w: 20, h: 20 } })
  job.arrives(jobs[0])()
  startDragging(editor, dragged)
  const bounds = window.kivoRemovePlaceholderAndReturnPosition!(jobs[0])
  expect(bounds).not.toBeNull()
  const place = window.kivoCreateTldrawImageShape!
  const answer = place(picture, 'r.png', 300, 200, 400, 300, jobs[0], false, true, null, null)
  return { dragged, answer: Promise.resolve(answer) }
}

// Selecting the dragged shape is a step of the editor's own.
function undoEverything(editor: Editor): void {
  while (editor.getCanUndo()) editor.undo()
}

const images = (editor: Editor) => editor.getCurrentPageShapes().filter((shape) => shape.type === 'image')

describe('a result that arrives while the person drags', () => {
  afterEach(() => {
    vi.useRealTimers()
  })

  test.each([
    { ending: 'lets go', end: (editor: Editor) => pointer(editor, 'pointer_up', 105, 5), draggedTo: 100 },
    { ending: 'calls the drag off', end: (editor: Editor) => void editor.cancel(), draggedTo: 0 },
  ])('waits until the person $ending, then is a step of its own', async ({ end, draggedTo }) => {
    const editor = launch()
    editor.clearHistory()
    const { dragged, answer } = await placeWhileDragging(editor)
    await Promise.resolve()
    // Not yet: the drag would take it along when called off, or fold it into its own step.
    expect(images(editor)).toHaveLength(0)

    end(editor)
    const result = answered(await answer)
    expect(editor.getPath()).toBe('select.idle')
    expect(editor.getShape(dragged)).toMatchObject({ x: draggedTo })
    expect(editor.getShape(result)).toBeDefined()

    editor.undo()
    expect(editor.getShape(result)).toBeUndefined()
    expect(editor.getShape(dragged)).toMatchObject({ x: draggedTo })
    editor.undo()
    expect(editor.getShape(dragged)).toMatchObject({ x: 0 })
    undoEverything(editor)
    expect(editor.getShape(dragged)).toBeUndefined()
  })

  test('a drag held past the wait lets the result in without a step, and calling the drag off keeps it', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
    const editor = launch()
    editor.clearHistory()
    const { dragged, answer } = await placeWhileDragging(editor)
    await vi.advanceTimersByTimeAsync(RESULT_WAIT_MS - 1)
    expect(images(editor)).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    const result = answered(await answer)
    expect(editor.getShape(result)).toBeDefined()

    editor.cancel()
    expect(editor.getShape(dragged)).toMatchObject({ x: 0 })
    expect(editor.getShape(result)).toBeDefined()
    undoEverything(editor)
    expect(editor.getShape(dragged)).toBeUndefined()
    expect(editor.getShape(result)).toBeDefined()
  })

  test('a result still waiting when another document is loaded is refused, not put into that one', async () => {
    const editor = launch()
    const { answer } = await placeWhileDragging(editor)
    const other = window.kivoGetCanvasState!()
    expect(window.kivoLoadSnapshot!(other)).toMatchObject({ success: true })
    pointer(editor, 'pointer_up', 105, 5)

    expect(await answer).toMatch(/^Error: /)
    expect(images(editor)).toHaveLength(0)
  })
})
