// Writes editor store snapshots, made by a real tldraw Editor configured like the page, as
// fixtures for the native canvas model's tests. Runs only on request:
//   TAMSEL_WRITE_FIXTURES=1 npx vitest run scripts/make-fixtures.test.ts
import { mkdirSync, writeFileSync } from 'node:fs'
import { dirname, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import {
  AssetRecordType,
  Editor,
  b64Vecs,
  createShapeId,
  defaultAddFontsFromNode,
  tipTapDefaultExtensions,
  toRichText,
  type TLAssetId,
  type TLShapeId,
} from 'tldraw'
import { afterEach, expect, test } from 'vitest'
import { createTestEditor } from '../src/testEditor'

const write = process.env.TAMSEL_WRITE_FIXTURES === '1'
const outDir = resolve(dirname(fileURLToPath(import.meta.url)), '../../tests/fixtures/canvas')

// A 1x1 transparent PNG.
const tinyPng =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg=='

let editor: Editor
afterEach(() => editor?.dispose())

// Like the page's editor, with the rich-text options that <Tldraw> supplies.
function createEditor(): Editor {
  return createTestEditor(
    {},
    { tipTapConfig: { extensions: tipTapDefaultExtensions }, addFontsFromNode: defaultAddFontsFromNode },
  )
}

function save(name: string) {
  const snapshot = editor.store.getStoreSnapshot()
  mkdirSync(outDir, { recursive: true })
  writeFileSync(resolve(outDir, name), JSON.stringify(snapshot))
  return snapshot
}

function imageAsset(id: string, src: string, mimeType = 'image/png') {
  return AssetRecordType.create({
    id: id as TLAssetId,
    type: 'image',
    props: { name: id.replace('asset:', '') + '.png', src, w: 640, h: 480, mimeType, isAnimated: false },
  })
}

function videoAsset(id: string, src: string, mimeType = 'video/mp4') {
  return AssetRecordType.create({
    id: id as TLAssetId,
    type: 'video',
    props: { name: 'clip.mp4', src, w: 1920, h: 1080, mimeType, isAnimated: true },
  })
}

function placeholder(id: TLShapeId, x: number, interactionId: string) {
  return {
    id,
    type: 'rovaz-placeholder' as const,
    x,
    y: 900,
    meta: { kivoDenInteractionId: interactionId, isPlaceholder: true, kivoDenProvider: 'runway' },
    props: { w: 320, h: 180, interactionId, statusMessage: 'Generating…', provider: 'runway' },
  }
}

test.skipIf(!write)('every shape kind the canvas shows', () => {
  editor = createEditor()
  const image = imageAsset('asset:photo', '/assets/photo.png')
  const cropped = imageAsset('asset:cropped', '/assets/cropped.jpg', 'image/jpeg')
  const video = videoAsset('asset:clip', '/assets/clip.mp4')
  const bookmark = AssetRecordType.create({
    id: 'asset:bookmark' as TLAssetId,
    type: 'bookmark',
    props: { src: 'https://example.com/', title: 'Example', description: 'An example page', image: '', favicon: '' },
  })
  editor.createAssets([image, cropped, video, bookmark])

  const ids = {
    image: createShapeId('image'),
    cropped: createShapeId('cropped'),
    video: createShapeId('video'),
    text: createShapeId('text'),
    geo: createShapeId('geo'),
    arrow: createShapeId('arrow'),
    note: createShapeId('note'),
    frame: createShapeId('frame'),
    draw: createShapeId('draw'),
    line: createShapeId('line'),
    groupA: createShapeId('groupA'),
    groupB: createShapeId('groupB'),
    bookmark: createShapeId('bookmark'),
    embed: createShapeId('embed'),
    placeholder1: createShapeId('placeholder1'),
    placeholder2: createShapeId('placeholder2'),
  }

  editor.createShapes([
    {
      id: ids.image,
      type: 'image',
      x: 10.25,
      y: 20,
      meta: {
        kivoDenInteractionId: '6F9619FF-8B86-D011-B42D-00CF4FC964FF',
        kivoDenProvider: 'openAI',
        kivoDenProviderDisplayName: 'OpenAI',
        pageX: 310.5,
        pageY: 20,
        kivoOriginalLocationPath: '/home/someone/Pictures/photo.png',
        collectionSlug: 'main',
      },
      props: { assetId: image.id, w: 640, h: 480 },
    },
    {
      id: ids.cropped,
      type: 'image',
      x: 700,
      y: 20,
      rotation: Math.PI / 2,
      props: {
        assetId: cropped.id,
        w: 320,
        h: 240,
        flipX: true,
        altText: 'A cropped photo',
        crop: { topLeft: { x: 0.1, y: 0.2 }, bottomRight: { x: 0.9, y: 0.8 }, isCircle: false },
      },
    },
    { id: ids.video, type: 'video', x: 0, y: 600, props: { assetId: video.id, w: 480, h: 270 } },
    {
      id: ids.text,
      type: 'text',
      x: 1200,
      y: 40,
      isLocked: true,
      props: {
        richText: {
          type: 'doc',
          content: [
            { type: 'paragraph', content: [{ type: 'text', text: 'Hello' }] },
            { type: 'paragraph' },
            {
              type: 'paragraph',
              attrs: { dir: 'auto' },
              content: [
                { type: 'text', text: 'World', marks: [{ type: 'bold' }] },
                { type: 'hardBreak' },
                { type: 'text', text: ' again' },
              ],
            },
            {
              type: 'bulletList',
              content: [
                { type: 'listItem', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'item' }] }] },
              ],
            },
          ],
        },
        autoSize: true,
        color: 'blue',
      },
    },
    {
      id: ids.geo,
      type: 'geo',
      x: 1200,
      y: 300,
      props: { geo: 'x-box', w: 200, h: 120, richText: toRichText('Label'), fill: 'solid', color: 'red' },
    },
    {
      id: ids.arrow,
      type: 'arrow',
      x: 1500,
      y: 300,
      props: { start: { x: 0, y: 0 }, end: { x: 150, y: 80 }, bend: 20, richText: toRichText('to there') },
    },
    { id: ids.note, type: 'note', x: 1800, y: 300, props: { richText: toRichText('A note\nwith two lines'), color: 'yellow' } },
    { id: ids.frame, type: 'frame', x: 2200, y: 0, props: { w: 800, h: 600, name: 'Frame one' } },
    {
      id: ids.draw,
      type: 'draw',
      x: 2300,
      y: 100,
      parentId: ids.frame,
      props: {
        segments: [
          {
            type: 'free',
            path: b64Vecs.encodePoints([
              { x: 0, y: 0, z: 0.5 },
              { x: 40, y: 20, z: 0.5 },
              { x: 100, y: 60, z: 0.5 },
              { x: 160, y: 40, z: 0.5 },
            ]),
          },
        ],
        isComplete: true,
        color: 'green',
        size: 'l',
      },
    },
    {
      id: ids.line,
      type: 'line',
      x: 0,
      y: 1200,
      props: {
        points: {
          a1: { id: 'a1', index: 'a1', x: 0, y: 0 },
          a2: { id: 'a2', index: 'a2', x: 200, y: 50 },
        },
      },
    },
    { id: ids.groupA, type: 'geo', x: 400, y: 1200, props: { geo: 'ellipse', w: 100, h: 100 } },
    { id: ids.groupB, type: 'text', x: 550, y: 1200, props: { richText: toRichText('grouped') } },
    { id: ids.bookmark, type: 'bookmark', x: 0, y: 1500, props: { assetId: bookmark.id, url: 'https://example.com/' } },
    { id: ids.embed, type: 'embed', x: 600, y: 1500, props: { url: 'https://www.youtube.com/watch?v=dQw4w9WgXcQ', w: 560, h: 315 } },
    placeholder(ids.placeholder1, 0, 'D1B3C0E2-7C1A-4B8E-9F00-000000000001'),
    placeholder(ids.placeholder2, 400, 'D1B3C0E2-7C1A-4B8E-9F00-000000000002'),
  ])
  editor.groupShapes([ids.groupA, ids.groupB], { groupId: createShapeId('group') })

  const snapshot = save('all-kinds.json')
  const types = Object.values(snapshot.store)
    .filter((r) => r.typeName === 'shape')
    .map((r) => (r as { type: string }).type)
  expect(new Set(types)).toEqual(
    new Set(['image', 'video', 'text', 'geo', 'arrow', 'note', 'frame', 'draw', 'line', 'group', 'bookmark', 'embed', 'rovaz-placeholder']),
  )
})

test.skipIf(!write)('assets still inline or addressed through the loopback server', () => {
  editor = createEditor()
  const inline = imageAsset('asset:inline', tinyPng)
  const loopback = videoAsset('asset:loopback', 'http://localhost:52428/assets/clip%20one.mp4?t=3#start')
  const stored = imageAsset('asset:stored', '/assets/stored.png')
  editor.createAssets([inline, loopback, stored])
  editor.createShapes([
    { id: createShapeId('inline'), type: 'image', x: 0, y: 0, props: { assetId: inline.id, w: 1, h: 1 } },
    { id: createShapeId('loopback'), type: 'video', x: 100, y: 0, props: { assetId: loopback.id, w: 160, h: 90 } },
    { id: createShapeId('stored'), type: 'image', x: 300, y: 0, props: { assetId: stored.id, w: 64, h: 48 } },
  ])
  save('inline-media.json')
})
