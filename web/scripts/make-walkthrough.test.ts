// The walkthrough collection that a first launch installs beside "main": a store snapshot made by
// a real tldraw Editor configured like the page, and the pictures it shows, drawn here. Writes
// resources/WalkthroughCanvas/ only on request:
//   TAMSEL_WRITE_WALKTHROUGH=1 npx vitest run scripts/make-walkthrough.test.ts
// Without it, checks that the committed walkthrough still loads into the page's editor and that
// every picture it shows is there.
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { dirname, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { deflateSync } from 'node:zlib'
import {
  AssetRecordType,
  Editor,
  createShapeId,
  defaultAddFontsFromNode,
  tipTapDefaultExtensions,
  toRichText,
  type TLAssetId,
  type TLStoreSnapshot,
} from 'tldraw'
import { afterEach, expect, test } from 'vitest'
import { createTestEditor } from '../src/testEditor'

const write = process.env.TAMSEL_WRITE_WALKTHROUGH === '1'
const outDir = resolve(dirname(fileURLToPath(import.meta.url)), '../../resources/WalkthroughCanvas')
const assetsDir = resolve(outDir, 'WalkthroughAssets')
const snapshotFile = resolve(outDir, 'WalkthroughCanvas.json')

let editor: Editor | undefined
afterEach(() => {
  editor?.dispose()
  editor = undefined
})

function createEditor(): Editor {
  return createTestEditor(
    {},
    { tipTapConfig: { extensions: tipTapDefaultExtensions }, addFontsFromNode: defaultAddFontsFromNode },
  )
}

// ---- pictures ----

type Rgb = [number, number, number]

// An RGB canvas; shapes are drawn with 4x4 supersampling so that their edges are smooth.
class Picture {
  readonly pixels: Float64Array
  constructor(
    readonly width: number,
    readonly height: number,
  ) {
    this.pixels = new Float64Array(width * height * 3)
  }

  // Every pixel from a function of its centre (x, y in 0..1).
  fill(colour: (x: number, y: number) => Rgb) {
    for (let y = 0; y < this.height; y++) {
      for (let x = 0; x < this.width; x++) {
        const c = colour((x + 0.5) / this.width, (y + 0.5) / this.height)
        this.pixels.set(c, (y * this.width + x) * 3)
      }
    }
  }

  // Blends `colour` over the pixels inside `inside` (pixel coordinates), with `opacity`.
  shape(inside: (x: number, y: number) => boolean, colour: Rgb, opacity = 1) {
    const n = 4
    for (let y = 0; y < this.height; y++) {
      for (let x = 0; x < this.width; x++) {
        let hits = 0
        for (let sy = 0; sy < n; sy++) {
          for (let sx = 0; sx < n; sx++) {
            if (inside(x + (sx + 0.5) / n, y + (sy + 0.5) / n)) hits++
          }
        }
        if (hits === 0) continue
        const a = (opacity * hits) / (n * n)
        const at = (y * this.width + x) * 3
        for (let i = 0; i < 3; i++) this.pixels[at + i] = this.pixels[at + i] * (1 - a) + colour[i] * a
      }
    }
  }

  png(): Buffer {
    const raw: number[][] = []
    for (let y = 0; y < this.height; y++) {
      const row: number[] = []
      for (let i = 0; i < this.width * 3; i++) {
        row.push(Math.max(0, Math.min(255, Math.round(this.pixels[y * this.width * 3 + i]))))
      }
      raw.push(row)
    }
    return encodePng(this.width, this.height, raw)
  }
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
  return c >>> 0
})

function crc32(bytes: Uint8Array): number {
  let c = 0xffffffff
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8)
  return (c ^ 0xffffffff) >>> 0
}

function chunk(type: string, data: Uint8Array): Buffer {
  const body = Buffer.concat([Buffer.from(type, 'ascii'), Buffer.from(data)])
  const out = Buffer.alloc(body.length + 8)
  out.writeUInt32BE(data.length, 0)
  body.copy(out, 4)
  out.writeUInt32BE(crc32(body), body.length + 4)
  return out
}

// 8-bit RGB, each row with the filter that leaves the smallest sum of residuals.
function encodePng(width: number, height: number, rows: number[][]): Buffer {
  const bpp = 3
  const filtered: number[] = []
  let previous = new Array<number>(width * bpp).fill(0)
  for (const row of rows) {
    const candidates = [0, 1, 2, 4].map((type) => {
      const out = row.map((value, i) => {
        const left = i >= bpp ? row[i - bpp] : 0
        const up = previous[i]
        const upLeft = i >= bpp ? previous[i - bpp] : 0
        let predicted = 0
        if (type === 1) predicted = left
        if (type === 2) predicted = up
        if (type === 4) {
          const p = left + up - upLeft
          const pa = Math.abs(p - left)
          const pb = Math.abs(p - up)
          const pc = Math.abs(p - upLeft)
          predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft
        }
        return (value - predicted + 256) & 0xff
      })
      const cost = out.reduce((sum, v) => sum + (v < 128 ? v : 256 - v), 0)
      return { type, out, cost }
    })
    const best = candidates.reduce((a, b) => (b.cost < a.cost ? b : a))
    filtered.push(best.type, ...best.out)
    previous = row
  }
  const header = Buffer.alloc(13)
  header.writeUInt32BE(width, 0)
  header.writeUInt32BE(height, 4)
  header[8] = 8 // bit depth
  header[9] = 2 // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.from(filtered), { level: 9 })),
    chunk('IEND', new Uint8Array()),
  ])
}

const mix = (a: Rgb, b: Rgb, t: number): Rgb => [0, 1, 2].map((i) => a[i] + (b[i] - a[i]) * t) as Rgb

function insidePolygon(points: [number, number][]) {
  return (x: number, y: number) => {
    let inside = false
    for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
      const [xi, yi] = points[i]
      const [xj, yj] = points[j]
      if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside
    }
    return inside
  }
}

const insideCircle = (cx: number, cy: number, r: number) => (x: number, y: number) =>
  (x - cx) ** 2 + (y - cy) ** 2 <= r * r

// Mountains at dusk over a lake.
function landscape(): Picture {
  const p = new Picture(640, 400)
  p.fill((_, y) => (y < 0.62 ? mix([255, 183, 128], [92, 107, 192], 1 - y / 0.62) : mix([70, 90, 160], [40, 52, 98], (y - 0.62) / 0.38)))
  p.shape((x, y) => y < 248 && insideCircle(430, 205, 58)(x, y), [255, 236, 170])
  p.shape(insidePolygon([[-10, 250], [150, 90], [300, 250]]), [74, 82, 140])
  p.shape(insidePolygon([[170, 250], [360, 120], [520, 250]]), [58, 64, 118])
  p.shape(insidePolygon([[420, 250], [560, 150], [660, 250]]), [82, 92, 150])
  p.shape((x, y) => y >= 248 && y < 252, [60, 70, 128])
  // The sun's reflection: a few short bright strokes on the water.
  for (let i = 0; i < 6; i++) {
    const y = 266 + i * 18
    const half = 46 - i * 6
    p.shape((x, yy) => yy >= y && yy < y + 4 && Math.abs(x - 430) <= half, [255, 220, 160], 0.7)
  }
  return p
}

// A still life: a vase and two pieces of fruit on a table.
function stillLife(): Picture {
  const p = new Picture(400, 520)
  p.fill((x, y) => (y < 0.72 ? mix([246, 236, 220], [232, 214, 190], x * 0.5 + y * 0.5) : mix([176, 120, 84], [140, 92, 62], (y - 0.72) / 0.28)))
  p.shape((x, y) => y >= 386 && y < 392 && x >= 40 && x <= 360, [120, 78, 52], 0.5)
  const vase = (x: number, y: number) => {
    if (y < 150 || y > 392) return false
    const t = (y - 150) / 242
    const half = 34 + 62 * Math.sin(Math.PI * Math.min(1, t * 1.15)) ** 1.5
    return Math.abs(x - 170) <= half
  }
  p.shape(vase, [52, 118, 140])
  p.shape((x, y) => y >= 138 && y < 156 && Math.abs(x - 170) <= 40, [40, 96, 116])
  p.shape(insidePolygon([[150, 140], [120, 70], [132, 68], [162, 138]]), [88, 140, 76])
  p.shape(insidePolygon([[176, 140], [214, 62], [226, 66], [188, 142]]), [98, 152, 82])
  p.shape(insideCircle(122, 60, 28), [236, 98, 88])
  p.shape(insideCircle(222, 54, 24), [250, 196, 70])
  p.shape(insideCircle(300, 352, 40), [228, 82, 64])
  p.shape(insideCircle(262, 362, 30), [244, 176, 56])
  return p
}

// ---- the walkthrough ----

const pictures = [
  { id: 'asset:walkthrough_landscape', name: 'Mountains at dusk.png', draw: landscape },
  { id: 'asset:walkthrough_still_life', name: 'Still life.png', draw: stillLife },
]

// The asset file of an asset id, named as the app names stored media: ":" becomes "_".
const assetFile = (id: string) => `${id.replace(':', '_')}.png`

// Notes do not grow to fit their text once they are saved (their size is measured when they are
// made, and here nothing is measured): their texts are short enough for a 200-point note.
function note(
  id: string,
  x: number,
  y: number,
  text: string,
  color: 'yellow' | 'light-blue' | 'light-green' | 'orange',
  size: 'm' | 'l' = 'l',
) {
  return {
    id: createShapeId(id),
    type: 'note' as const,
    x,
    y,
    props: { richText: toRichText(text), color, size, font: 'sans' as const },
  }
}

function text(id: string, x: number, y: number, w: number, body: string, size: 's' | 'm' | 'xl' = 's') {
  return {
    id: createShapeId(id),
    type: 'text' as const,
    x,
    y,
    props: { richText: toRichText(body), size, font: 'sans' as const, autoSize: false, w, textAlign: 'start' as const },
  }
}

function makeWalkthrough(): TLStoreSnapshot {
  editor = createEditor()
  editor.createAssets(
    pictures.map(({ id, name, draw }) => {
      const picture = draw()
      return AssetRecordType.create({
        id: id as TLAssetId,
        type: 'image',
        props: { name, src: `/assets/${assetFile(id)}`, w: picture.width, h: picture.height, mimeType: 'image/png', isAnimated: false },
      })
    }),
  )
  // Text heights are measured by the page when it draws them; the layout leaves them room. The
  // whole layout sits clear of the page's menus, which cover the view's top corners.
  const margin = { x: 80, y: 80 }
  const layout = [
    text('title', 0, 0, 1170, 'Welcome! Make pictures, videos and text with AI', 'xl'),
    text(
      'subtitle',
      0,
      80,
      1170,
      'Move around with the scroll wheel or the trackpad, and zoom with Ctrl and the scroll wheel. Everything here can be moved, changed or deleted.',
    ),

    note('step1', 0, 160, '1 · Select', 'yellow'),
    text(
      'step1-text',
      0,
      385,
      270,
      'Click a picture, a text or a shape to select it. Drag across the canvas, or hold Shift while you click, to select several.\nA generation works from what is selected: texts become the prompt, pictures and videos become references.',
    ),
    note('step2', 300, 160, '2 · Pick a service', 'light-blue'),
    text(
      'step2-text',
      300,
      385,
      270,
      'The bottom toolbar has a group of buttons for each service: OpenAI, Gemini and Runway. Services that do not fit are behind More.\nEach button is one kind of result: text, image or video. A service without a key shows Enter API key; keys go in Settings.',
    ),
    note('step3', 600, 160, '3 · Generate', 'light-green'),
    text(
      'step3-text',
      600,
      385,
      270,
      'Press the button for the result you want. A placeholder appears beside your selection and shows how the job is going and how long it has run; the result takes its place.\nThe aspect ratio and background buttons next to the services shape new pictures.',
    ),
    note('step4', 900, 160, '4 · Find your results', 'orange'),
    text(
      'step4-text',
      900,
      385,
      270,
      'Results stay on this canvas, and their files are kept in the workspace\u2019s assets folder.\nEvery job also gets a folder of its own in the workspace\u2019s interactions folder, with its inputs, outputs, request, response and manifest.',
    ),

    {
      id: createShapeId('landscape'),
      type: 'image',
      x: 0,
      y: 760,
      props: { assetId: pictures[0].id as TLAssetId, w: 384, h: 240 },
    },
    {
      id: createShapeId('still-life'),
      type: 'image',
      x: 420,
      y: 760,
      props: { assetId: pictures[1].id as TLAssetId, w: 184, h: 240 },
    },
    text(
      'try-it',
      640,
      760,
      500,
      'Try it: select the mountains and the note below, then press an image button of a service. The new picture lands beside them.\nSelect both pictures to use them together as references.',
    ),
    note('try-it-prompt', 640, 900, 'The same mountains at sunrise, in watercolour', 'yellow', 'm'),
  ]
  editor.createShapes(layout.map((shape) => ({ ...shape, x: shape.x + margin.x, y: shape.y + margin.y })))
  return editor.store.getStoreSnapshot()
}

test.skipIf(!write)('writes the walkthrough collection and its pictures', () => {
  const snapshot = makeWalkthrough()
  rmSync(outDir, { recursive: true, force: true })
  mkdirSync(assetsDir, { recursive: true })
  for (const { id, draw } of pictures) writeFileSync(resolve(assetsDir, assetFile(id)), draw().png())
  writeFileSync(snapshotFile, JSON.stringify(snapshot))
}, 60_000)

test('the committed walkthrough loads into the page\u2019s editor and shows pictures that are there', () => {
  const snapshot = JSON.parse(readFileSync(snapshotFile, 'utf8')) as TLStoreSnapshot
  editor = createEditor()
  editor.loadSnapshot(snapshot)
  const shapes = editor.getCurrentPageShapes()
  expect(shapes.map((s) => s.type).sort()).toEqual(
    ['image', 'image', 'note', 'note', 'note', 'note', 'note', 'text', 'text', 'text', 'text', 'text', 'text', 'text'].sort(),
  )

  const files = readdirSync(assetsDir).sort()
  const assets = Object.values(snapshot.store).filter((r) => r.typeName === 'asset') as { props: { src: string } }[]
  expect(assets.map((a) => a.props.src.replace('/assets/', '')).sort()).toEqual(files)
  for (const file of files) {
    expect(file.startsWith('asset_')).toBe(true)
    const bytes = readFileSync(resolve(assetsDir, file))
    expect(bytes.subarray(1, 4).toString('latin1')).toBe('PNG')
  }
  for (const shape of shapes.filter((s) => s.type === 'image')) {
    const assetId = (shape.props as { assetId: string }).assetId
    expect(existsSync(resolve(assetsDir, assetFile(assetId)))).toBe(true)
  }
})
