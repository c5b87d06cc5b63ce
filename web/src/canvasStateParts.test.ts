import { createShapeId, toRichText } from 'tldraw'
import { describe, expect, test } from 'vitest'
import { partEnds } from './canvasStateParts'
import { recordingPage } from './recordingPage'

const { launch } = recordingPage()

function parts(text: string, ends: number[]): string[] {
  return ends.map((end, i) => text.slice(i === 0 ? 0 : ends[i - 1], end))
}

describe('a text read in parts', () => {
  test.each([
    { text: 'abcdefgh', length: 3, expected: ['abc', 'def', 'gh'] },
    { text: 'abcdef', length: 3, expected: ['abc', 'def'] },
    // A pair of surrogates stays in one part.
    { text: 'ab\u{1F600}cd', length: 3, expected: ['ab', '\u{1F600}c', 'd'] },
    { text: '\u{1F600}\u{1F600}\u{1F600}', length: 3, expected: ['\u{1F600}', '\u{1F600}', '\u{1F600}'] },
    // No part begins as an error answer does.
    { text: '{"t":"Error: no"}', length: 6, expected: ['{"t":', '"Error', ': no"}'] },
    { text: 'Error:Error:', length: 6, expected: ['Error', ':Error', ':'] },
    { text: '', length: 3, expected: [] },
  ])('$text in parts of $length', ({ text, length, expected }) => {
    const read = parts(text, partEnds(text, length))
    expect(read).toEqual(expected)
    expect(read.join('')).toBe(text)
  })

  test('the parts of the page joined are the text of the whole snapshot', () => {
    const editor = launch()
    editor.createShapes([
      { id: createShapeId('a'), type: 'text', props: { richText: toRichText('Error: \u{1F600} ünïcödé') } },
    ])
    const whole = window.kivoGetCanvasState!() as string
    const count = window.kivoTakeCanvasState!() as number
    expect(count).toBeGreaterThan(0)
    const read = Array.from({ length: count }, (_, i) => window.kivoCanvasStatePart!(i) as string)
    expect(read.join('')).toBe(whole)
    // Once read, the text is let go.
    expect(window.kivoCanvasStatePart!(0)).toMatch(/^Error: /)
  })
})
