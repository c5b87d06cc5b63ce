// A save of a large document should cost what changed, not the whole document. The native side
// keeps the snapshot's records, in the snapshot's order, and asks only for what changed since the
// changes it took last; this log answers with the text of each changed record and where each new
// one stands. Whenever the two sides may disagree (the caller names changes other than the last
// ones taken, a load replaced the document, the store's order moved in a way the log cannot tell),
// the answer is the whole snapshot, read in parts as before.

import type { Editor, TLRecord } from 'tldraw'
import { takeText } from './canvasStateParts'
import type { CanvasChanges, ChangedRecord } from './generated/pageContract'

type Log = {
  editor: Editor
  epoch: string
  version: number
  /** The ids the caller holds, in the snapshot's order; null until it took the whole snapshot. */
  order: string[] | null
  known: Set<string>
  /** Ids whose record was added, changed or removed since the last take. */
  touched: Set<string>
}

let log: Log | null = null

const newEpoch = () => Math.random().toString(36).slice(2) + Date.now().toString(36)

// A key that reads as an array index goes first in an object's text, wherever the store holds it.
const isIndexLike = (id: string) => /^(0|[1-9][0-9]*)$/.test(id)

/** Starts logging `editor`'s document changes; the returned function stops it. */
export function startChangeLog(editor: Editor): () => void {
  const own: Log = { editor, epoch: newEpoch(), version: 0, order: null, known: new Set(), touched: new Set() }
  log = own
  const stop = editor.store.listen(
    ({ changes }) => {
      for (const id of Object.keys(changes.added)) own.touched.add(id)
      for (const id of Object.keys(changes.updated)) own.touched.add(id)
      for (const id of Object.keys(changes.removed)) own.touched.add(id)
    },
    { scope: 'document', source: 'all' },
  )
  return () => {
    stop()
    if (log === own) log = null
  }
}

/** After a load the document is another one: the next take answers with the whole snapshot. */
export function resetChangeLog(): void {
  if (!log) return
  log.epoch = newEpoch()
  log.order = null
}

function documentRecords(editor: Editor): TLRecord[] {
  const scope = editor.store.scopedTypes.document
  return editor.store.allRecords().filter((record) => scope.has(record.typeName))
}

const memberText = (record: TLRecord) => `${JSON.stringify(record.id)}:${JSON.stringify(record)}`

function takeWhole(editor: Editor, own: Log | null): CanvasChanges {
  const snapshot = editor.store.getStoreSnapshot()
  const parts = takeText(JSON.stringify(snapshot))
  const order = Object.keys(snapshot.store)
  if (own) {
    own.order = order
    own.known = new Set(order)
    own.touched.clear()
    own.version++
  }
  // Without a log of this editor, no epoch: the next take is whole again.
  return {
    epoch: own ? own.epoch : '',
    version: own ? own.version : 0,
    parts,
    schema: '',
    count: order.length,
    removed: [],
    changed: [],
  }
}

/**
 * The changes since those of `epoch` and `version`, when they are the last ones taken; else the
 * whole snapshot.
 */
export function takeChanges(editor: Editor, epoch: string, version: number): CanvasChanges {
  if (!log || log.editor !== editor) return takeWhole(editor, null)
  const own = log
  // Listeners hear of changes a frame later; what happened until now belongs to this take.
  editor.store._flushHistory()
  const held = own.order
  if (!held || epoch !== own.epoch || version !== own.version) return takeWhole(editor, own)

  const store = editor.store
  const removed = new Set<string>()
  for (const id of own.touched) {
    if (own.known.has(id) && !store.has(id as TLRecord['id'])) removed.add(id)
  }
  // The records the caller holds keep their order; the new ones are placed by the record before
  // them. Anything else means the order moved, and only the whole snapshot tells it.
  const records = documentRecords(editor)
  const order: string[] = new Array(records.length)
  const changed: ChangedRecord[] = []
  let next = 0
  let previous: string | undefined
  for (let i = 0; i < records.length; i++) {
    const id = records[i].id as string
    while (next < held.length && removed.has(held[next])) next++
    if (next < held.length && held[next] === id) {
      next++
    } else if (own.known.has(id) || isIndexLike(id)) {
      return takeWhole(editor, own)
    } else {
      changed.push({ id, text: memberText(records[i]), added: true, ...(previous !== undefined && { after: previous }) })
    }
    order[i] = id
    previous = id
  }
  while (next < held.length && removed.has(held[next])) next++
  if (next !== held.length) return takeWhole(editor, own)

  for (const id of own.touched) {
    if (removed.has(id) || !own.known.has(id)) continue
    const record = store.get(id as TLRecord['id'])
    if (record) changed.push({ id, text: memberText(record), added: false })
  }
  for (const id of removed) own.known.delete(id)
  for (const record of changed) if (record.added) own.known.add(record.id)
  own.order = order
  own.touched.clear()
  own.version++
  return {
    epoch: own.epoch,
    version: own.version,
    parts: 0,
    schema: JSON.stringify(store.schema.serialize()),
    count: order.length,
    removed: [...removed],
    changed,
  }
}
