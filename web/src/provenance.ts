// Where each generated shape came from, as the native side knows it. The native side owns the
// facts and always sends all of them; the page only keeps the latest, for its provenance view,
// which follows these atoms.

import { atom } from 'tldraw'
import type { ErrorText, JsonValue, ProvenanceGraph, ProvenanceMode, ProvenanceTolm } from './generated/pageContract'

export interface Provenance {
  /** By shape id. */
  records: ReadonlyMap<string, ProvenanceTolm>
  /** Item id to the ids it was made from. */
  inputs: ReadonlyMap<string, readonly string[]>
  /** Item id to the ids made from it. */
  outputs: ReadonlyMap<string, readonly string[]>
}

const nothingKnown: Provenance = { records: new Map(), inputs: new Map(), outputs: new Map() }

export const provenance = atom<Provenance>('provenance', nothingKnown)
/** The view the modifier keys ask for; null shows none. */
export const provenanceMode = atom<ProvenanceMode | null>('provenance mode', null)

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

const isTextList = (value: unknown): value is string[] =>
  Array.isArray(value) && value.every((item) => typeof item === 'string')

/** One map of the graph from its flat form [k1, [a, b], k2, [c]]. */
function edges(flat: readonly JsonValue[], which: string): Map<string, readonly string[]> {
  if (!Array.isArray(flat) || flat.length % 2 !== 0) {
    throw new Error(`${which}: expected pairs of an id and a list of ids`)
  }
  const map = new Map<string, readonly string[]>()
  for (let i = 0; i < flat.length; i += 2) {
    const key = flat[i]
    const list = flat[i + 1]
    if (typeof key !== 'string' || !isTextList(list)) {
      throw new Error(`${which}[${i}]: expected an id and a list of ids`)
    }
    map.set(key, list)
  }
  return map
}

function errorText(error: unknown): ErrorText {
  return `Error: ${error instanceof Error ? error.message : String(error)}`
}

/** Replaces what the page knows; data of the wrong form changes nothing. */
export function setProvenanceData(
  records: { [shapeId: string]: ProvenanceTolm },
  graph: ProvenanceGraph,
): ErrorText | undefined {
  try {
    if (!isObject(records)) throw new Error('records: expected an object by shape id')
    const byShape = new Map<string, ProvenanceTolm>()
    for (const [shapeId, record] of Object.entries(records)) {
      if (!isObject(record) || typeof record.id !== 'string' || typeof record.shapeId !== 'string') {
        throw new Error(`records[${shapeId}]: expected a record with an id and a shape id`)
      }
      byShape.set(shapeId, record)
    }
    if (!isObject(graph)) throw new Error('graph: expected {inputs, outputs}')
    provenance.set({
      records: byShape,
      inputs: edges(graph.inputs, 'inputs'),
      outputs: edges(graph.outputs, 'outputs'),
    })
    return undefined
  } catch (error) {
    return errorText(error)
  }
}

export function setProvenanceMode(mode: ProvenanceMode | null): ErrorText | undefined {
  if (mode !== null && mode !== 'source' && mode !== 'provenance') {
    return `Error: unknown provenance mode ${JSON.stringify(mode)}`
  }
  provenanceMode.set(mode)
  return undefined
}
