import { createShapeId, type Editor, type TLContent, type TLShapePartial } from 'tldraw'
import { describe, expect, test } from 'vitest'
import { canvasOptions } from './canvasConfig'
import type { AssetSource, ManagedAsset } from './generated/pageContract'
import { NOTHING_PLACED } from './mediaInsertion'
import { setNotice } from './notices'
import { PAGE_FULL, RESULT_KEPT } from './pageRoom'
import { recordingPage } from './recordingPage'

const { cleanups, launch, bodies } = recordingPage()
const jobId = '5A2B3C4D-6E7F-4A8B-9C0D-1E2F3A4B5C6D'

function fill(editor: Editor, count: number): void {
  const boxes: TLShapePartial[] = Array.from({ length: count }, (_, i) => ({
    id: createShapeId(`box${i}`),
    type: 'geo',
    x: (i % 100) * 20,
    y: Math.floor(i / 100) * 20,
    props: { w: 10, h: 10 },
  }))
  editor.createShapes(boxes)
  expect(editor.getCurrentPageShapeIds().size).toBe(count)
}

const picture: AssetSource = { type: 'assetUrl', src: 'http://localhost:7001/assets/a.png', mimeType: 'image/png' }
const dropped: ManagedAsset = {
  url: 'http://localhost:7001/assets/d.png',
  name: 'd.png',
  width: 10,
  height: 10,
  mimeType: 'image/png',
  isVideo: false,
  originalLocationPath: '/home/someone/d.png',
}

describe('a page full of shapes', () => {
  test("the canvas takes a job's placeholder and its result beyond the editor's own limit of 4,000", () => {
    const editor = launch(canvasOptions)
    fill(editor, 4_000)
    const placeholder = window.kivoCreateRovazPlaceholder!(0, 0, 400, 300, jobId, 'Preparing image generation...')
    expect(placeholder).toMatch(/^shape:/)
    expect(editor.getShape(placeholder as never)).toBeDefined()
    const result = window.kivoCreateTldrawImageShape!(picture, 'a.png', 0, 0, 400, 300, jobId, false, false, null, null)
    expect(result).toMatch(/^shape:/)
    expect(editor.getShape(result as never)).toBeDefined()
  })

  // Each way a shape comes onto a full page: refused with an error answer (or a failed drop), the
  // page unchanged, and the person told what became of it.
  const full = 3
  const cases: Array<{ what: string; add: (editor: Editor) => unknown; answer: RegExp | undefined; told: string[] }> = [
    {
      what: "a job's placeholder",
      add: () => window.kivoCreateRovazPlaceholder!(0, 0, 400, 300, jobId, 'Preparing'),
      answer: /^Error: /,
      told: [PAGE_FULL, `This page holds 3 shapes, the most it can. ${RESULT_KEPT}`],
    },
    {
      what: 'an image result',
      add: () => window.kivoCreateTldrawImageShape!(picture, 'a.png', 0, 0, 40, 30, jobId, false, false, null, null),
      answer: /^Error: /,
      told: [PAGE_FULL, `This page holds 3 shapes, the most it can. ${RESULT_KEPT}`],
    },
    {
      what: 'a video result',
      add: () => window.kivoCreateTldrawVideoShape!(picture, 'a.mp4', 0, 0, 40, 30, jobId, false, null, null),
      answer: /^Error: /,
      told: [PAGE_FULL, `This page holds 3 shapes, the most it can. ${RESULT_KEPT}`],
    },
    {
      what: 'a text result',
      add: () => window.kivoCreateTldrawTextShape!('A poem', 0, 0, 200, jobId),
      answer: /^Error: /,
      told: [PAGE_FULL, `This page holds 3 shapes, the most it can. ${RESULT_KEPT}`],
    },
    {
      what: 'dropped files',
      add: () => window.kivoCreateShapesFromAssetUrls!([dropped], 10, 10),
      answer: undefined,
      told: [
        NOTHING_PLACED,
        'This page holds 3 shapes, the most it can. Delete shapes or open another page, then drop the files again.',
      ],
    },
    {
      what: 'pasted content',
      add: (editor) => {
        const content: TLContent = editor.getContentFromCurrentPage([createShapeId('box0')])!
        return window.kivoPasteContent!(JSON.stringify(content), [])
      },
      answer: /^Error: /,
      told: [
        NOTHING_PLACED,
        'This page holds 3 shapes, the most it can. Delete shapes or open another page, then paste again.',
      ],
    },
  ]
  test.each(cases)('$what is refused and the person is told', ({ add, answer, told }) => {
    const editor = launch({ ...canvasOptions, maxShapesPerPage: full })
    fill(editor, full)
    const notices: string[][] = []
    cleanups.push(setNotice((title, description) => notices.push([title, description])))
    const records = editor.store.allRecords().length
    const answered = add(editor)
    if (answer) expect(answered).toMatch(answer)
    else expect(answered).toBeUndefined()
    expect(notices).toEqual([told])
    expect(editor.store.allRecords().length).toBe(records)
    expect(bodies('dropComplete')).toEqual([])
  })
})
