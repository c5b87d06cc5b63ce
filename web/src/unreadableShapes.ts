// Records of a document that the editor cannot hold. A shape whose geometry cannot be worked out
// throws wherever the canvas measures it, and the first render that does so takes the whole
// editor down until the page reloads; a shape whose parents run in a circle sends every walk up
// its chain round for ever; any record the schema refuses (a prop it does not know, a type no
// part of the editor draws) makes the editor refuse the whole document, and one shape of a newer
// version would leave the person an empty canvas. A document must therefore not bring any of them
// in. The native side keeps what a load left out in the collection's file, as the file had it, so
// no record the editor makes afterwards may take the id of one of them: the file would then hold
// two records under one id, and the next load would hand the left-out record's shapes to the new
// one.

import {
  PageRecordType,
  type Editor,
  type IndexKey,
  type TLAssetId,
  type TLBinding,
  type TLPageId,
  type TLRecord,
  type TLShape,
  type TLShapeId,
  type TLStoreSnapshot,
} from 'tldraw'

// Stroke points are stored as base64 text: the first point as three 32-bit floats (16
// characters), every further point as three 16-bit deltas (8 characters). Text of any other
// length ends inside a point, and reading that point runs past the data (or, where a decoder
// pads, reads bytes that were never written).
const FIRST_POINT_CHARS = 16
const FURTHER_POINT_CHARS = 8
const BASE64 = /^[A-Za-z0-9+/]*$/

function pathHoldsWholePoints(path: unknown): boolean {
  if (typeof path !== 'string' || !BASE64.test(path)) return false
  if (path.length === 0) return true
  return path.length >= FIRST_POINT_CHARS && (path.length - FIRST_POINT_CHARS) % FURTHER_POINT_CHARS === 0
}

function strokesAreWhole(shape: TLShape): boolean {
  const segments = (shape.props as { segments?: unknown }).segments
  if (!Array.isArray(segments)) return true
  return segments.every((segment) => pathHoldsWholePoints((segment as { path?: unknown })?.path))
}

function isDrawable(editor: Editor, shape: TLShape): boolean {
  if (!strokesAreWhole(shape)) return false
  try {
    editor.getShapePageBounds(shape)
    return true
  } catch {
    return false
  }
}

/** The ids of every shape, on any page, whose geometry the editor cannot work out. */
export function unreadableShapeIds(editor: Editor): TLShapeId[] {
  const ids: TLShapeId[] = []
  for (const record of editor.store.allRecords()) {
    if (record.typeName === 'shape' && !isDrawable(editor, record)) ids.push(record.id)
  }
  return ids
}

type StoredRecords = Record<string, TLRecord>

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

/**
 * Members of a stored document's store that the migrations would stumble over: no records at all
 * (no object, no kind, an id other than the one they are stored under, which the editor would
 * keep them under) and records of a kind the schema does not know. By id, with their kind where
 * they have one.
 */
function unmigratableRecords(editor: Editor, store: Record<string, unknown>): Map<string, string | undefined> {
  const found = new Map<string, string | undefined>()
  for (const [id, record] of Object.entries(store)) {
    if (!isObject(record) || typeof record.typeName !== 'string' || record.id !== id) found.set(id, undefined)
    else if (!Object.hasOwn(editor.store.schema.types, record.typeName)) found.set(id, record.typeName)
  }
  return found
}

// Checked on records already migrated to the editor's schema. Records outside the document
// (cameras, the pointer) are the editor's own and leave with the load as they always did.
function refusedRecordIds(editor: Editor, records: StoredRecords): Set<string> {
  const { schema, scopedTypes } = editor.store
  const refused = new Set<string>()
  for (const record of Object.values(records)) {
    if (!scopedTypes.document.has(record.typeName)) continue
    try {
      schema.validateRecord(editor.store, record, 'initialize', null)
    } catch {
      refused.add(record.id)
    }
  }
  return refused
}

/**
 * The records of a stored document (`{id: record}`, migrated to the editor's schema) that must not
 * reach the editor: records the schema refuses; shapes that show a refused asset; shapes whose
 * chain of parents runs in a circle (a shape that is its own parent, two that hold each other),
 * which every walk up the chain follows for ever, or ends anywhere but on a page the editor holds;
 * the shapes those hold; and bindings that join any of them or a shape the document lacks.
 */
export function recordsToLeaveOut(editor: Editor, records: StoredRecords): Set<string> {
  const leftOut = refusedRecordIds(editor, records)
  const recordAt = (id: string): TLRecord | undefined => (Object.hasOwn(records, id) ? records[id] : undefined)
  const shapes = Object.values(records).filter((record): record is TLShape => record.typeName === 'shape')
  for (const shape of shapes) {
    const assetId = (shape.props as { assetId?: unknown }).assetId
    if (typeof assetId === 'string' && leftOut.has(assetId)) leftOut.add(shape.id)
  }
  // Each shape's chain is walked once: `settled` holds the verdict of every shape already passed.
  const settled = new Map<string, boolean>()
  for (const shape of shapes) {
    const chain: string[] = []
    const onChain = new Set<string>()
    let verdict: boolean
    for (let at = shape; ; ) {
      const known = settled.get(at.id)
      if (known !== undefined) {
        verdict = known
        break
      }
      if (onChain.has(at.id) || leftOut.has(at.id)) {
        verdict = true
        break
      }
      chain.push(at.id)
      onChain.add(at.id)
      const parent = recordAt(at.parentId)
      if (parent?.typeName !== 'shape') {
        verdict = !(parent?.typeName === 'page' && !leftOut.has(parent.id))
        break
      }
      at = parent
    }
    for (const id of chain) {
      settled.set(id, verdict)
      if (verdict) leftOut.add(id)
    }
  }
  const joinsHeldShapes = (binding: TLBinding) =>
    [binding.fromId, binding.toId].every((id) => recordAt(id)?.typeName === 'shape' && !leftOut.has(id))
  for (const record of Object.values(records)) {
    if (record.typeName === 'binding' && !joinsHeldShapes(record)) leftOut.add(record.id)
  }
  return leftOut
}

/**
 * `stored` migrated to the editor's schema. A record that a migration cannot read (a prop of
 * another kind than every version had) fails the migration of the whole store; then each record
 * is migrated alone, and those that fail are named. A document whose schema the editor cannot
 * migrate from at all, or only as a whole, still fails.
 */
function migrated(editor: Editor, stored: TLStoreSnapshot): { snapshot: TLStoreSnapshot; failed: string[] } {
  const { schema } = editor.store
  try {
    return { snapshot: editor.store.migrateSnapshot(stored), failed: [] }
  } catch (error) {
    const migrations = schema.getMigrationsSince(stored.schema)
    if (!migrations.ok || migrations.value.some((migration) => migration.scope !== 'record')) throw error
    const store: StoredRecords = {}
    const failed: string[] = []
    for (const [id, record] of Object.entries(stored.store)) {
      const result = schema.migratePersistedRecord(record, stored.schema)
      if (result.type === 'success') store[id] = result.value
      else failed.push(id)
    }
    return { snapshot: { schema: schema.serialize(), store }, failed }
  }
}

/** A stored document as the editor can take it, and what of it was left out, by id. */
export type ReadableDocument = {
  snapshot: TLStoreSnapshot
  /** Each record left out, with its kind where it has one. */
  leftOut: Map<string, string | undefined>
}

/**
 * `stored`, migrated to the editor's schema, without the records the editor cannot take
 * (recordsToLeaveOut), and with a page of its own where no page is left: the editor would otherwise
 * make its default page under the id the left-out shapes may name.
 */
export function readableDocument(editor: Editor, stored: TLStoreSnapshot): ReadableDocument {
  const leftOut = unmigratableRecords(editor, stored.store)
  const without = (store: StoredRecords, ids: { has: (id: string) => boolean }) =>
    Object.fromEntries(Object.entries(store).filter(([id]) => !ids.has(id))) as StoredRecords
  // The rest is migrated first, so that the records checked are those the editor would take.
  const { snapshot, failed } = migrated(
    editor,
    leftOut.size === 0 ? stored : { schema: stored.schema, store: without(stored.store, leftOut) },
  )
  for (const id of failed) leftOut.set(id, (stored.store[id as TLRecord['id']] as TLRecord).typeName)
  const refused = recordsToLeaveOut(editor, snapshot.store)
  for (const id of refused) leftOut.set(id, snapshot.store[id as TLRecord['id']].typeName)
  // A copy of a large document's record table is megabytes the page keeps reserved long after the
  // load: only a document with records to leave out gets one.
  if (leftOut.size === 0) return { snapshot, leftOut }
  const store = without(snapshot.store, refused)
  if (!Object.values(store).some((record) => record.typeName === 'page')) {
    const page = PageRecordType.create({ id: PageRecordType.createId(), name: 'Page 1', index: 'a1' as IndexKey })
    store[page.id] = page
  }
  return { snapshot: { schema: snapshot.schema, store }, leftOut }
}

type IdGuard = { held: Set<string>; renamed: Map<string, string> }
const guards = new WeakMap<Editor, IdGuard>()

/**
 * Makes every shape, binding, asset and page `editor` creates with the id of a record its last load
 * left out (a paste brings its assets' own ids, a caller may name one) take a new id instead; the
 * shapes and bindings made afterwards that name the old id name the new one. The document and user
 * records are the editor's own, under ids it cannot do without: the native side writes the file's
 * in their place. The returned function stops it.
 */
export function startGuardingLeftOutIds(editor: Editor): () => void {
  const guard: IdGuard = { held: new Set(), renamed: new Map() }
  guards.set(editor, guard)
  const { sideEffects, schema } = editor.store
  const newIdFor = <R extends TLRecord>(record: R): R['id'] => {
    if (!guard.held.has(record.id)) return record.id
    const id = schema.types[record.typeName].createId() as R['id']
    guard.renamed.set(record.id, id)
    return id
  }
  const current = <Id extends string>(id: Id): Id => (guard.renamed.get(id) as Id | undefined) ?? id
  const stops = [
    sideEffects.registerBeforeCreateHandler('shape', (shape) => {
      const assetId = (shape.props as { assetId?: TLAssetId | null }).assetId
      return {
        ...shape,
        id: newIdFor(shape),
        parentId: current(shape.parentId),
        ...(typeof assetId === 'string' && { props: { ...shape.props, assetId: current(assetId) } }),
      } as TLShape
    }),
    sideEffects.registerBeforeCreateHandler('binding', (binding) => ({
      ...binding,
      id: newIdFor(binding),
      fromId: current(binding.fromId),
      toId: current(binding.toId),
    })),
    sideEffects.registerBeforeCreateHandler('asset', (asset) => ({ ...asset, id: newIdFor(asset) })),
    sideEffects.registerBeforeCreateHandler('page', (page) => ({ ...page, id: newIdFor(page) as TLPageId })),
  ]
  return () => {
    for (const stop of stops) stop()
    if (guards.get(editor) === guard) guards.delete(editor)
  }
}

/** The ids `editor`'s load left out, which from now on no record it creates may take. */
export function guardLeftOutIds(editor: Editor, ids: Iterable<string>): void {
  const guard = guards.get(editor)
  if (!guard) return
  guard.held = new Set(ids)
  guard.renamed.clear()
}

/** What the person reads about the records a load left out (`kinds`: the kind of each). */
export function leftOutNotice(kinds: Iterable<string | undefined>): [title: string, description: string] | null {
  let shapes = 0
  let pages = 0
  let others = 0
  for (const kind of kinds) {
    if (kind === 'shape') shapes++
    else if (kind === 'page') pages++
    else others++
  }
  const stays = (count: number) =>
    count === 1 ? "It stays in the collection's file as it was." : "They stay in the collection's file as they were."
  if (shapes + pages === 0) {
    if (others === 0) return null
    const parts = others === 1 ? 'Part of the canvas' : `${others} parts of the canvas`
    return [`${parts} could not be read`, stays(others)]
  }
  const counted = (count: number, noun: string, first: boolean) =>
    count === 1 ? `${first ? 'A' : 'a'} ${noun}` : `${count} ${noun}s`
  const named = [
    ...(pages > 0 ? [counted(pages, 'page', true)] : []),
    ...(shapes > 0 ? [counted(shapes, 'shape', pages === 0)] : []),
  ]
  return [`${named.join(' and ')} could not be shown`, stays(shapes + pages)]
}
