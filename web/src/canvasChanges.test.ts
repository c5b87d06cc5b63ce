import { createShapeId, type Editor, type TLShapeId } from 'tldraw'
import { describe, expect, test } from 'vitest'
import type { CanvasChanges } from './generated/pageContract'
import { recordingPage } from './recordingPage'

const { launch } = recordingPage()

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
