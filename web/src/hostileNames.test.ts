// Names the native side hands over (tools, geo kinds, colours, pages, shapes, assets, keys) that
// every JavaScript object inherits. Each contract function is called with one of them at one place
// of its arguments at a time, the other places holding what a working call holds, and the editor
// must still answer afterwards.
import { readFileSync } from 'node:fs'
import { dirname, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { AssetRecordType, PageRecordType, createShapeId, type Editor } from 'tldraw'
import { expect, test } from 'vitest'
import type { LoadResult } from './bridge'
import type { PageFunctionName } from './generated/pageContract'
import { PLACEHOLDER_TYPE } from './placeholder'
import { recordingPage } from './recordingPage'
import { mediaAsset } from './testEditor'

type TypeSpec = string | { array: TypeSpec } | { map: TypeSpec } | { optional: TypeSpec }
interface Field {
  name: string
  type: TypeSpec
}
interface Contract {
  enums: Record<string, { cases: string[] }>
  records: Record<string, { fields: Field[] }>
  functions: Array<{ name: PageFunctionName; arguments: Field[] }>
}

const contract: Contract = JSON.parse(
  readFileSync(resolve(dirname(fileURLToPath(import.meta.url)), '../../contract/page_bridge.json'), 'utf8'),
)

const hostileNames = ['constructor', '__proto__', 'toString', 'hasOwnProperty']

const { launch } = recordingPage()

// What the document holds before each call, so that the ordinary arguments name things it has.
const job = '6F1C2B9E-3D4A-4E5B-8C7D-9A0B1C2D3E4F'
const page = PageRecordType.createId('seed')
const shape = createShapeId('seed')
const asset = AssetRecordType.createId('seed')
const pixel = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='

function seed(editor: Editor): void {
  editor.createPage({ id: page, name: 'Seed' })
  editor.createShape({ id: shape, type: 'geo', x: 0, y: 0, props: { w: 100, h: 80 } })
  editor.createAssets([mediaAsset('image', 'seed', pixel, { name: 'seed.png', w: 1, h: 1 })])
  editor.createShape({ type: 'image', x: 200, y: 0, props: { assetId: asset, w: 10, h: 10 } })
  editor.createShape({ type: PLACEHOLDER_TYPE, x: 400, y: 0, props: { interactionId: job, statusMessage: 'Queued' } })
  editor.select(shape)
}

// Picks the text of one place of the arguments: the hostile name at the place under test, else
// the ordinary text.
type Pick = (ordinary: string) => string

// Arguments and fields whose ordinary value is more than a word, by name.
const ordinaryValues: Record<string, (pick: Pick, editor: Editor) => unknown> = {
  tool: (pick) => pick('draw'),
  geo: (pick) => pick('ellipse'),
  color: (pick) => pick('red'),
  type: (pick) => pick('keydown'),
  key: (pick) => pick('a'),
  code: (pick) => pick('KeyA'),
  pageId: (pick) => pick(page),
  parentId: (pick) => pick(page),
  shapeId: (pick) => pick(shape),
  assetId: (pick) => pick(asset),
  src: (pick) => pick(pixel),
  url: (pick) => pick('http://localhost:1/assets/seed.png'),
  dataUrl: (pick) => pick('http://localhost:1/assets/seed.png'),
  newUrl: (pick) => pick('http://localhost:1/assets/seed.png'),
  mimeType: (pick) => pick('image/png'),
  inputs: (pick) => [pick(job), [pick(job)]],
  outputs: (pick) => [pick(job), [pick(job)]],
  assetMeta: (pick) => ({ [pick('kivoHasAudio')]: pick('yes') }),
  shapeMeta: (pick) => ({ [pick('kivoDenInteractionId')]: pick(job) }),
  'kivoLoadSnapshot.text': (pick, editor) => pick(JSON.stringify(editor.store.getStoreSnapshot())),
  tldrawClipboardData: (pick, editor) => pick(JSON.stringify(editor.getContentFromCurrentPage([shape]))),
}

const own = <T>(table: Record<string, T>, key: string): T | undefined =>
  Object.hasOwn(table, key) ? table[key] : undefined

function valueOf(type: TypeSpec, name: string, where: string, pick: Pick, editor: Editor): unknown {
  const named = typeof type === 'string' && (Object.hasOwn(contract.records, type) || Object.hasOwn(contract.enums, type))
  const ordinary = own(ordinaryValues, `${where}.${name}`) ?? own(ordinaryValues, name)
  if (ordinary && !named) return ordinary(pick, editor)
  if (typeof type !== 'string') {
    if ('optional' in type) return valueOf(type.optional, name, where, pick, editor)
    if ('array' in type) return [valueOf(type.array, name, where, pick, editor)]
    return { [pick(shape)]: valueOf(type.map, name, where, pick, editor) }
  }
  switch (type) {
    case 'string':
      return pick('plain')
    case 'uuid':
      return pick(job)
    case 'number':
      return 100
    case 'integer':
      return name === 'percent' ? 100 : 0
    case 'boolean':
      return false
    case 'json':
    case 'object':
      return { [pick('plain')]: pick('plain') }
  }
  if (Object.hasOwn(contract.enums, type)) return contract.enums[type].cases[0]
  const fields = contract.records[type].fields
  return Object.fromEntries(fields.map((field) => [field.name, valueOf(field.type, field.name, type, pick, editor)]))
}

/** The arguments with `name` at place `at` (none: all ordinary), and how many places hold text. */
function argumentsOf(fn: Contract['functions'][number], editor: Editor, at: number, name: string) {
  let place = 0
  const pick: Pick = (ordinary) => (place++ === at ? name : ordinary)
  const args = fn.arguments.map((argument) => valueOf(argument.type, argument.name, fn.name, pick, editor))
  return { args, places: place }
}

// As the native side calls: the arguments go as JSON text and are parsed in the page.
async function call(fn: PageFunctionName, args: unknown[]): Promise<unknown> {
  const target = window[fn] as unknown as (...values: unknown[]) => unknown
  return await target(...(JSON.parse(JSON.stringify(args)) as unknown[]))
}

/** The editor still takes a tool, gives its document and takes that document back. */
function expectAnswering(editor: Editor, label: string): void {
  expect(window.tldrawSetTool!('hand'), label).toBeUndefined()
  expect(editor.getCurrentToolId(), label).toBe('hand')
  const text = window.kivoGetCanvasState!()
  expect(() => JSON.parse(text), label).not.toThrow()
  expect((window.kivoLoadSnapshot!(text) as LoadResult).success, label).toBe(true)
}

test.each(contract.functions.map((fn) => [fn.name, fn] as const))(
  '%s with an inherited name in any place leaves the editor answering',
  async (_, fn) => {
    const counting = launch()
    seed(counting)
    const places = argumentsOf(fn, counting, -1, '').places
    for (let at = 0; at < Math.max(places, 1); at++) {
      for (const name of hostileNames) {
        const editor = launch()
        seed(editor)
        const { args } = argumentsOf(fn, editor, at, name)
        const label = `${fn.name}(${JSON.stringify(args).slice(0, 300)})`
        const answer = await call(fn.name, args)
        if (typeof answer === 'string' && answer.startsWith('Error:')) {
          expect(answer, label).not.toMatch(/is not a function|Cannot read propert/)
        }
        expectAnswering(editor, label)
      }
    }
  },
  60_000,
)
