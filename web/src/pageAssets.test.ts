import { createShapeId, type TLAssetId } from 'tldraw'
import { describe, expect, test } from 'vitest'
import { recordingPage } from './recordingPage'
import { mediaAsset as media } from './testEditor'

const { launch, bodies } = recordingPage()
// The document listener reports a frame after the change.
const settle = () => new Promise((resolve) => setTimeout(resolve, 60))

const dataUrl = 'data:image/png;base64,iVBORw0KGgo='
const served = 'http://localhost:52428/assets/asset_a.png'

describe('assets held as data URLs', () => {
  test('only media the user brings in as a data URL are offered for storing, once each', () => {
    const editor = launch()
    editor.createAssets([
      media('image', 'a', dataUrl, { name: 'photo.png' }),
      media('image', 'b', served),
      media('video', 'c', 'data:video/mp4;base64,AAAA'),
    ])
    editor.store.mergeRemoteChanges(() => editor.createAssets([media('image', 'loaded', dataUrl)]))
    // A change that leaves the source alone is not a new offer.
    const a = editor.getAsset('asset:a' as TLAssetId)!
    editor.updateAssets([{ ...a, meta: { note: 1 } }])

    expect(bodies('importAsset')).toEqual([
      { assetId: 'asset:a', dataUrl, name: 'photo.png' },
      { assetId: 'asset:c', dataUrl: 'data:video/mp4;base64,AAAA' },
    ])
  })

  test('an imported asset points at its file without an undo entry, and the change is saved', async () => {
    const editor = launch()
    editor.run(() => editor.createAssets([media('image', 'a', dataUrl), media('image', 'moved', dataUrl)]), {
      history: 'ignore',
    })
    const moved = editor.getAsset('asset:moved' as TLAssetId)!
    editor.run(() => editor.updateAssets([{ ...moved, props: { ...moved.props, src: served } }]), {
      history: 'ignore',
    })
    await settle()
    const edits = bodies('documentDidChange').length
    const offers = bodies('importAsset').length

    expect(window.kivoAssetImported!('asset:a', served, 'imported_asset_ABC123', 10, 10)).toBeUndefined()
    // Gone, or pointing elsewhere by now: left alone.
    window.kivoAssetImported!('asset:missing', served, 'x', null, null)
    window.kivoAssetImported!('asset:moved', 'http://localhost:52428/assets/other.png', 'x', null, null)
    await settle()

    expect(editor.getAsset('asset:a' as TLAssetId)?.props).toMatchObject({ src: served })
    expect(editor.getAsset('asset:moved' as TLAssetId)?.props).toMatchObject({ src: served })
    expect(editor.getCanUndo()).toBe(false)
    expect(bodies('documentDidChange').length).toBeGreaterThan(edits)
    // Its new address is no data URL: nothing more to offer.
    expect(bodies('importAsset')).toHaveLength(offers)
  })
})

describe('facts about media', () => {
  test('updates merge into the meta of their asset and shape, as no edit', async () => {
    const editor = launch()
    editor.createAssets([media('video', 'v', served, { meta: { kept: 'yes' } })])
    const shapeId = createShapeId('clip')
    editor.createShape({ id: shapeId, type: 'video', isLocked: true, props: { assetId: 'asset:v' as TLAssetId }, meta: { own: 1 } })
    editor.clearHistory()
    await settle()
    const edits = bodies('documentDidChange').length

    window.kivoHydrateShapes!([
      { assetId: 'asset:v', assetMeta: { kivoHasAudio: true } },
      { shapeId, shapeMeta: { kivoPosterTime: 2.5 } },
      { assetId: 'asset:missing', assetMeta: { kivoHasAudio: false } },
      { shapeId: 'shape:missing', shapeMeta: { kivoPosterTime: 1 } },
    ])
    await settle()

    expect(editor.getAsset('asset:v' as TLAssetId)?.meta).toEqual({ kept: 'yes', kivoHasAudio: true })
    expect(editor.getShape(shapeId)?.meta).toEqual({ own: 1, kivoPosterTime: 2.5 })
    expect(editor.getCanUndo()).toBe(false)
    expect(bodies('documentDidChange').length).toBe(edits)
  })

  test('the inventory lists the video assets with what is known of their sound', () => {
    const editor = launch()
    editor.createAssets([
      media('video', 'known', served, { meta: { kivoHasAudio: false } }),
      media('video', 'unknown', null),
      media('image', 'still', served),
    ])

    window.kivoSendVideoAssets!('snapshotLoad')

    const sent = bodies('videoAssetInventory')
    expect(sent).toHaveLength(1)
    expect(sent[0].reason).toBe('snapshotLoad')
    expect(sent[0].assets).toHaveLength(2)
    expect(sent[0].assets).toEqual(
      expect.arrayContaining([
        { assetId: 'asset:known', mimeType: 'video/mp4', src: served, kivoHasAudio: false },
        { assetId: 'asset:unknown', mimeType: 'video/mp4' },
      ]),
    )
  })
})
