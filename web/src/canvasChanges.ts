// A save of a large document should cost what changed, not the whole document. The native side
// keeps the snapshot's records, in the snapshot's order, and asks only for what changed since the
// changes it took last; this log answers with the text of each changed record and where each new
// one stands. A load counts the text it was handed as taken, since the native side holds that
// text already. Whenever the two sides may disagree (the caller names changes other than the last
// ones taken, a load replaced the document with a text it could not count so, the store's order
// moved in a way the log cannot tell), the answer is the whole snapshot, read in parts as before.

import type { Editor, TLRecord } from 'tldraw'
import { takeText } from './canvasStateParts'
import type { CanvasChanges, ChangedRecord, TakenChanges } from './generated/pageContract'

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

const QUOTE = 0x22
const BACKSLASH = 0x5c
const COMMA = 0x2c
const OPEN_BRACE = 0x7b
const CLOSE_BRACE = 0x7d
const OPEN_BRACKET = 0x5b
const CLOSE_BRACKET = 0x5d
const STORE_OPENING = '{"store":{'
const SCHEMA_OPENING = '},"schema":'

const isSpace = (c: number) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09

/** Just past the closing quote of the JSON string that opens at `at`; -1 when it does not close. */
function stringEnd(text: string, at: number): number {
  for (let from = at + 1; ; ) {
    const quote = text.indexOf('"', from)
    if (quote < 0) return -1
    // A quote after an odd run of backslashes is part of the string.
    let before = quote - 1
    while (text.charCodeAt(before) === BACKSLASH) before--
    if ((quote - before) % 2 === 1) return quote + 1
    from = quote + 1
  }
}

/** Just past the JSON value that opens at `at`, after any spaces, in a text known to be JSON. */
function valueEnd(text: string, at: number): number {
  let i = at
  while (isSpace(text.charCodeAt(i))) i++
  const first = text.charCodeAt(i)
  if (first === QUOTE) return stringEnd(text, i)
  if (first !== OPEN_BRACE && first !== OPEN_BRACKET) {
    // A number or a literal.
    while (i < text.length && !',}] \n\r\t'.includes(text[i])) i++
    return i
  }
  let depth = 0
  for (; i < text.length; i++) {
    const c = text.charCodeAt(i)
    if (c === QUOTE) {
      i = stringEnd(text, i) - 1
      if (i < 0) return -1
    } else if (c === OPEN_BRACE || c === OPEN_BRACKET) {
      depth++
    } else if ((c === CLOSE_BRACE || c === CLOSE_BRACKET) && --depth === 0) {
      return i + 1
    }
  }
  return -1
}

/**
 * The members of the store of a snapshot's JSON text as the text writes them (`"id":record`, up to
 * the comma after it), by id in the text's order, when the text is laid out as the native side
 * holds a snapshot: `{"store":{members},"schema":schema}`, the members joined by bare commas, each
 * id once. Otherwise null.
 */
export function storeMembers(text: string): Map<string, string> | null {
  if (!text.startsWith(STORE_OPENING)) return null
  const members = new Map<string, string>()
  let at = STORE_OPENING.length
  if (!text.startsWith(SCHEMA_OPENING, at)) {
    for (;;) {
      if (text.charCodeAt(at) !== QUOTE) return null
      const nameEnd = stringEnd(text, at)
      const colon = nameEnd < 0 ? -1 : text.indexOf(':', nameEnd)
      let end = colon < 0 ? -1 : valueEnd(text, colon + 1)
      if (end < 0) return null
      while (isSpace(text.charCodeAt(end))) end++
      const id = JSON.parse(text.slice(at, nameEnd)) as string
      if (members.has(id)) return null
      members.set(id, text.slice(at, end))
      at = end + 1
      if (text.charCodeAt(end) !== COMMA) break
    }
    at--
  }
  if (!text.startsWith(SCHEMA_OPENING, at)) return null
  const schemaEnd = valueEnd(text, at + SCHEMA_OPENING.length)
  return schemaEnd >= 0 && schemaEnd === text.length - 1 && text.endsWith('}') ? members : null
}

function documentRecords(editor: Editor): TLRecord[] {
  const scope = editor.store.scopedTypes.document
  return editor.store.allRecords().filter((record) => scope.has(record.typeName))
}

const memberText = (record: TLRecord) => `${JSON.stringify(record.id)}:${JSON.stringify(record)}`

/**
 * Right after `editor` loaded a text whose store's members are `handed` (storeMembers): a caller
 * that holds those members takes its next changes from them, so that the first save after a load
 * costs what changed since, not the whole document. What the load itself made of the text
 * (records migrated, normalised, left out or added by the editor) is among those changes. Nothing
 * when there are no members to count; the next take is then whole.
 */
export function countAsTaken(editor: Editor, handed: Map<string, string> | null): TakenChanges | null {
  if (!log || log.editor !== editor || !handed) return null
  const own = log
  // The load's own writes reach the log now, and give way to what differs from the text.
  editor.store._flushHistory()
  own.touched.clear()
  for (const record of documentRecords(editor)) {
    if (handed.get(record.id) !== memberText(record)) own.touched.add(record.id)
  }
  for (const id of handed.keys()) {
    if (!editor.store.has(id as TLRecord['id'])) own.touched.add(id)
  }
  own.order = [...handed.keys()]
  own.known = new Set(own.order)
  own.version++
  return { epoch: own.epoch, version: own.version }
}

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
