import { createShapeId, type Editor, type TLShapeId } from 'tldraw'
import { describe, expect, test } from 'vitest'
import type { LoadResult } from './bridge'
import type { CanvasChanges } from './generated/pageContract'
import { storeMembers } from './canvasChanges'
import { createPlaceholder } from './generationShapes'
import { recordingPage } from './recordingPage'

const { launch, cleanups } = recordingPage()

/** What the native side keeps: the snapshot's records in order, and the changes it took last. */
class Holder {
  epoch = ''
  version = 0
  members: { id: string; text: string }[] = []
  schema = ''
  wholeTakes = 0

  take(): CanvasChanges {
    const answer = window.kivoTakeCanvasChanges!(this.epoch, this.version)
    if (typeof answer === 'string') throw new Error(answer)
    return answer
  }

  apply(answer: CanvasChanges) {
    if (answer.parts > 0) {
      this.wholeTakes++
      const text = Array.from({ length: answer.parts }, (_, i) => window.kivoCanvasStatePart!(i) as string).join('')
      const snapshot = JSON.parse(text)
      this.members = Object.entries(snapshot.store).map(([id, record]) => ({
        id,
        text: `${JSON.stringify(id)}:${JSON.stringify(record)}`,
      }))
      this.schema = JSON.stringify(snapshot.schema)
    } else {
      this.members = this.members.filter((member) => !answer.removed.includes(member.id))
      for (const record of answer.changed) {
        if (record.added) {
          const at = record.after === undefined ? 0 : this.members.findIndex((m) => m.id === record.after) + 1
          if (record.after !== undefined) expect(at).toBeGreaterThan(0)
          this.members.splice(at, 0, { id: record.id, text: record.text })
        } else {
          const member = this.members.find((m) => m.id === record.id)
          expect(member).toBeDefined()
          member!.text = record.text
        }
      }
      this.schema = answer.schema
      expect(this.members).toHaveLength(answer.count)
    }
    this.epoch = answer.epoch
    this.version = answer.version
  }

  sync() {
    this.apply(this.take())
  }

  text() {
    return `{"store":{${this.members.map((m) => m.text).join(',')}},"schema":${this.schema}}`
  }
}

const shapeId = (n: number) => createShapeId(`s${n}`)
// Ids the store's hash cannot tell apart.
const alike = ['AaAa', 'AaBB', 'BBAa', 'BBBB'].map((name) => createShapeId(name))

function addShapes(editor: Editor, from: number, count: number) {
  editor.createShapes(
    Array.from({ length: count }, (_, i) => ({ id: shapeId(from + i), type: 'geo', x: 10 * (from + i), y: 0 })),
  )
}

describe('the changes a save takes', () => {
  test.each<{ name: string; records: number; setup?: (editor: Editor) => void; edit: (editor: Editor) => void }>([
    { name: 'a shape added', records: 40, edit: (e) => addShapes(e, 100, 1) },
    { name: 'shapes added in one go', records: 40, edit: (e) => addShapes(e, 100, 25) },
    { name: 'a shape moved', records: 40, edit: (e) => e.updateShape({ id: shapeId(3), type: 'geo', x: 999 }) },
    { name: 'shapes deleted', records: 40, edit: (e) => e.deleteShapes([shapeId(1), shapeId(7), shapeId(30)]) },
    {
      name: 'a deletion undone within one take',
      records: 40,
      edit: (e) => {
        e.markHistoryStoppingPoint()
        e.deleteShapes([shapeId(5)])
        e.undo()
      },
    },
    {
      name: 'a shape deleted and one added in its place',
      records: 40,
      edit: (e) => {
        e.deleteShapes([shapeId(5)])
        addShapes(e, 5, 1)
      },
    },
    { name: 'a page added', records: 40, edit: (e) => e.createPage({ name: 'More' }) },
    // The store keeps records whose ids hash alike in the order they came, and moves the last of
    // them into the place of one removed.
    {
      name: 'one of the shapes whose ids hash alike deleted',
      records: 40,
      setup: (e) => e.createShapes(alike.map((id) => ({ id, type: 'geo' }))),
      edit: (e) => e.deleteShapes([alike[0]]),
    },
    { name: 'a deletion in a small store', records: 3, edit: (e) => e.deleteShapes([shapeId(0)]) },
    {
      name: 'a small store grown past its first form',
      records: 3,
      edit: (e) => addShapes(e, 100, 12),
    },
  ])('$name: the records held with the changes make the whole snapshot', ({ records, setup, edit }) => {
    const editor = launch()
    addShapes(editor, 0, records)
    setup?.(editor)
    const holder = new Holder()
    holder.sync()
    expect(holder.text()).toBe(window.kivoGetCanvasState!())
    edit(editor)
    holder.sync()
    expect(holder.text()).toBe(window.kivoGetCanvasState!())
    // Nothing changed since: an empty change.
    const quiet = holder.take()
    expect(quiet).toMatchObject({ parts: 0, removed: [], changed: [] })
    holder.apply(quiet)
    expect(holder.text()).toBe(window.kivoGetCanvasState!())
  })

  test('a run of edits costs only what changed, and stays equal to the whole snapshot', () => {
    const editor = launch()
    addShapes(editor, 0, 200)
    const holder = new Holder()
    holder.sync()
    for (let round = 0; round < 30; round++) {
      const id: TLShapeId = shapeId((round * 37) % 200)
      if (round % 3 === 0) editor.deleteShapes([id])
      else if (round % 3 === 1) addShapes(editor, 1000 + round, 2)
      else editor.updateShape({ id: shapeId(((round * 37) % 200) + 1), type: 'geo', y: round })
      const answer = holder.take()
      expect(answer.parts).toBe(0)
      expect(answer.changed.length + answer.removed.length).toBeLessThanOrEqual(4)
      holder.apply(answer)
      expect(holder.text()).toBe(window.kivoGetCanvasState!())
    }
    expect(holder.wholeTakes).toBe(1)
  })

  test.each<{ name: string; lose: (holder: Holder, editor: Editor) => void }>([
    { name: 'an answer the caller never got', lose: (h) => void h.take() },
    { name: 'an older version', lose: (h) => void (h.version -= 1) },
    { name: 'another epoch', lose: (h) => void (h.epoch = 'elsewhere') },
    {
      name: 'a load of another document',
      lose: (_, editor) => {
        const text = window.kivoGetCanvasState!() as string
        editor.deleteShapes([shapeId(2)])
        window.kivoLoadSnapshot!(text)
      },
    },
  ])('after $name the whole snapshot comes again', ({ lose }) => {
    const editor = launch()
    addShapes(editor, 0, 20)
    const holder = new Holder()
    holder.sync()
    lose(holder, editor)
    editor.updateShape({ id: shapeId(4), type: 'geo', x: -50 })
    holder.sync()
    expect(holder.wholeTakes).toBe(2)
    expect(holder.text()).toBe(window.kivoGetCanvasState!())
  })
})

type Member = { id: string; text: string }
type Handed = { members: Member[]; schema: string }

const laidOut = ({ members, schema }: Handed) =>
  `{"store":{${members.map((m) => m.text).join(',')}},"schema":${schema}}`

/** `id`'s record, changed by `change`, written back as the page writes a member. */
function rewrite(handed: Handed, id: string, change: (record: Record<string, unknown>) => void) {
  const member = handed.members.find((m) => m.id === id)!
  const record = JSON.parse(member.text.slice(JSON.stringify(id).length + 1))
  change(record)
  member.text = `${JSON.stringify(id)}:${JSON.stringify(record)}`
}

describe('the first take after a load', () => {
  // The text native hands the page: the page's own, as a save wrote it, then changed by `hand`.
  test.each<{ name: string; hand: (handed: Handed) => void; carried: string[]; counted?: boolean; whole?: boolean }>([
    { name: "the page's own text", hand: () => {}, carried: [] },
    {
      name: 'a record written in another form than the page writes',
      hand: (h) => {
        const member = h.members.find((m) => m.id === shapeId(3))!
        member.text = member.text.replace('"x":30,', '"x": 30.0 ,').replace('"meta":{}', '"meta":{"note":"a \\"}{\\" b"}')
      },
      carried: [shapeId(3)],
    },
    {
      name: 'a record of an older version, migrated on load',
      hand: (h) => {
        rewrite(h, 'document:document', (record) => delete record.meta)
        const schema = JSON.parse(h.schema)
        schema.sequences['com.tldraw.document'] = 1
        h.schema = JSON.stringify(schema)
      },
      carried: ['document:document'],
    },
    {
      name: 'a shape the editor cannot hold, left out',
      hand: (h) => rewrite(h, shapeId(5), (record) => (record.parentId = shapeId(5))),
      carried: [shapeId(5)],
    },
    {
      name: 'a record the editor no longer keeps in a document',
      hand: (h) => h.members.push({ id: 'camera:elsewhere', text: '"camera:elsewhere":{"x":0,"y":0,"z":1}' }),
      carried: ['camera:elsewhere'],
    },
    {
      name: 'a text without the record the editor adds on load',
      hand: (h) => void (h.members = h.members.filter((m) => !m.id.startsWith('user:'))),
      carried: ['user:tamsel'],
    },
    { name: 'members in another order than the store holds', hand: (h) => h.members.reverse(), carried: [], whole: true },
    {
      name: 'a text laid out otherwise',
      hand: (h) => {
        h.members[0].text += ' '
        h.members[1].text = ` ${h.members[1].text}`
      },
      carried: [],
      counted: false,
    },
  ])('$name: the records held with the first changes make the whole snapshot', ({ hand, carried, counted, whole }) => {
    addShapes(launch(), 0, 40)
    const written = JSON.parse(window.kivoGetCanvasState!() as string)
    const handed: Handed = {
      members: Object.entries(written.store).map(([id, record]) => ({
        id,
        text: `${JSON.stringify(id)}:${JSON.stringify(record)}`,
      })),
      schema: JSON.stringify(written.schema),
    }
    hand(handed)
    cleanups.pop()!()

    const editor = launch()
    const loaded = window.kivoLoadSnapshot!(laidOut(handed)) as LoadResult
    expect(loaded.success).toBe(true)
    expect(loaded.taken !== undefined).toBe(counted ?? true)
    const holder = new Holder()
    holder.members = handed.members
    holder.schema = handed.schema
    holder.epoch = loaded.taken?.epoch ?? ''
    holder.version = loaded.taken?.version ?? 0
    const first = holder.take()
    expect(first.parts > 0).toBe(whole === true || counted === false)
    if (first.parts === 0) {
      expect([...first.removed, ...first.changed.map((record) => record.id)].sort()).toEqual(carried)
    }
    holder.apply(first)
    expect(holder.text()).toBe(window.kivoGetCanvasState!())

    editor.updateShape({ id: shapeId(7), type: 'geo', y: 70 })
    const next = holder.take()
    expect(next.parts).toBe(0)
    holder.apply(next)
    expect(holder.text()).toBe(window.kivoGetCanvasState!())
  })
})

describe("a snapshot text's members as it writes them", () => {
  test.each<{ name: string; text: string; members: [string, string][] | null }>([
    { name: 'an empty store', text: '{"store":{},"schema":{"v":1}}', members: [] },
    {
      name: 'strings that hold quotes, braces and brackets',
      text: '{"store":{"a\\"}":{"t":"}]\\\\"},"b":[1,{"c":"{["}],"n":-1.5e3},"schema":{}}',
      members: [
        ['a"}', '"a\\"}":{"t":"}]\\\\"}'],
        ['b', '"b":[1,{"c":"{["}]'],
        ['n', '"n":-1.5e3'],
      ],
    },
    {
      name: 'spaces within a member, which are part of it',
      text: '{"store":{"a": { "x" : 1 } ,"b":true },"schema":{}}',
      members: [
        ['a', '"a": { "x" : 1 } '],
        ['b', '"b":true '],
      ],
    },
    { name: 'a space after a comma', text: '{"store":{"a":1, "b":2},"schema":{}}', members: null },
    { name: 'an id written twice', text: '{"store":{"a":1,"a":2},"schema":{}}', members: null },
    { name: 'the schema first', text: '{"schema":{},"store":{"a":1}}', members: null },
    { name: 'a member after the schema', text: '{"store":{"a":1},"schema":{},"more":1}', members: null },
    { name: 'spaces around the whole', text: ' {"store":{"a":1},"schema":{}}', members: null },
  ])('$name', ({ text, members }) => {
    JSON.parse(text)
    const found = storeMembers(text)
    expect(found && [...found]).toEqual(members)
  })
})

describe('a placeholder the native load leaves out', () => {
  // Native leaves a stale placeholder out of the text it hands the page only when no other record
  // names it: the page must then hold what the editor deleting it after the load would leave.
  test.each<{ name: string; bound: boolean; same: boolean }>([
    { name: 'named by no other record', bound: false, same: true },
    { name: 'with an arrow bound to it', bound: true, same: false },
  ])('$name: left out before the load is the same as deleted after it: $same', ({ bound, same }) => {
    const editor = launch()
    addShapes(editor, 0, 20)
    const job = '00000000-0000-4000-8000-000000000001'
    const placeholder = createPlaceholder(editor, { x: 0, y: 300, width: 100, height: 80 }, job, 'Generating')
    if (bound) {
      const arrow = createShapeId('arrow')
      editor.createShape({ id: arrow, type: 'arrow', x: 200, y: 200 })
      editor.createBinding({
        type: 'arrow',
        fromId: arrow,
        toId: placeholder,
        props: { terminal: 'end', normalizedAnchor: { x: 0.5, y: 0.5 }, isExact: false, isPrecise: false },
      })
    }
    const written = window.kivoGetCanvasState!() as string
    cleanups.pop()!()

    launch()
    expect((window.kivoLoadSnapshot!(written) as LoadResult).success).toBe(true)
    expect(window.kivoRemovePlaceholders!([job])).toHaveLength(1)
    const deleted = window.kivoGetCanvasState!()
    cleanups.pop()!()

    const snapshot = JSON.parse(written)
    delete snapshot.store[placeholder]
    launch()
    const loaded = window.kivoLoadSnapshot!(JSON.stringify(snapshot)) as LoadResult
    expect(loaded.success).toBe(true)
    expect(loaded.taken).toBeDefined()
    expect(window.kivoGetCanvasState!() === deleted).toBe(same)
  })
})
