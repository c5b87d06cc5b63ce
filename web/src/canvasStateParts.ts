// The store snapshot of a large document is megabytes of text. Handed over as one answer, the
// native side takes it in on its main thread in one piece and the window misses frames; read in
// parts, every answer is small and the window draws in between.

/** UTF-16 code units per part, at most. */
export const PART_LENGTH = 1 << 17

let kept: { text: string; ends: number[] } | null = null

const isLowSurrogate = (code: number) => code >= 0xdc00 && code <= 0xdfff

/**
 * Where each part of `text` ends. A part never ends inside a surrogate pair, and none begins with
 * "Error:", which the native side takes for a failed call.
 */
export function partEnds(text: string, length = PART_LENGTH): number[] {
  const ends: number[] = []
  for (let start = 0; start < text.length; start = ends[ends.length - 1]) {
    let end = Math.min(start + length, text.length)
    while (
      end < text.length &&
      end > start + 1 &&
      (isLowSurrogate(text.charCodeAt(end)) || text.startsWith('Error:', end))
    ) {
      end--
    }
    ends.push(end)
  }
  return ends
}

/** Keeps `text` for reading in parts, in place of any kept before; answers how many parts. */
export function takeText(text: string): number {
  kept = { text, ends: partEnds(text) }
  return kept.ends.length
}

/** Part `index` of the kept text; reading the last part lets the text go. */
export function textPart(index: number): string {
  if (!kept || !Number.isInteger(index) || index < 0 || index >= kept.ends.length) {
    throw new Error(`no part ${index} of a kept text`)
  }
  const part = kept.text.slice(index === 0 ? 0 : kept.ends[index - 1], kept.ends[index])
  if (index === kept.ends.length - 1) kept = null
  return part
}
