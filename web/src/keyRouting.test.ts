import { Editor as RichTextEditor } from '@tiptap/core'
import { Box, createShapeId, defaultAddFontsFromNode, tipTapDefaultExtensions, toRichText, type Editor } from 'tldraw'
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import {
  CARET_PLACED_MS,
  HOLD_LIMIT_MS,
  keyMeaning,
  redoStep,
  startKeyRouting,
  undoStep,
  type InputKind,
  type KeyContext,
  type KeyFacts,
  type KeyMeaning,
  type KeyRouting,
} from './keyRouting'
import { createTestEditor, pointerEvent } from './testEditor'

describe('what a key means when it arrives', () => {
  const key = (k: string, more: Partial<KeyFacts> = {}): KeyFacts => ({
    type: 'keydown',
    key: k,
    shiftKey: false,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    isComposing: false,
    ...more,
  })
  const canvas: KeyContext = { targetTakesText: false, textCanUndo: false, textCanRedo: false }
  const inText: KeyContext = { ...canvas, targetTakesText: true }
  const textWithHistory: KeyContext = { targetTakesText: true, textCanUndo: true, textCanRedo: true }
  const ctrl = { ctrlKey: true }

  test.each<[string, KeyFacts, KeyContext, KeyMeaning]>([
    ['a letter in a text', key('x'), inText, 'page'],
    ['the space bar in a text', key(' '), inText, 'page'],
    ['an arrow in a text moves its caret', key('ArrowLeft'), inText, 'page'],
    ['Shift+Home in a text selects', key('Home', { shiftKey: true }), inText, 'page'],
    ['a letter on the canvas is its shortcut', key('x'), canvas, 'page'],
    ['the space bar on the canvas pans it', key(' '), canvas, 'editor'],
    ['its release too', key(' ', { type: 'keyup' }), canvas, 'editor'],
    ['an arrow on the canvas moves the selection', key('ArrowUp', { shiftKey: true }), canvas, 'editor'],
    ['an arrow\'s release on the canvas', key('ArrowRight', { type: 'keyup' }), canvas, 'editor'],
    ['Ctrl+Z on the canvas', key('z', ctrl), canvas, 'undo'],
    ['Ctrl+Z in a text with typing to undo', key('z', ctrl), textWithHistory, 'page'],
    ['Ctrl+Z in a text with nothing left to undo', key('z', ctrl), inText, 'undo'],
    ['Ctrl+Shift+Z in a text with nothing to redo', key('Z', { ctrlKey: true, shiftKey: true }), inText, 'redo'],
    ['Ctrl+Shift+Z in a text with a redo step', key('Z', { ctrlKey: true, shiftKey: true }), textWithHistory, 'page'],
    ['Ctrl+Y on the canvas', key('y', ctrl), canvas, 'redo'],
    ['Ctrl+A on the canvas', key('a', ctrl), canvas, 'selectAll'],
    ['Ctrl+A in a text', key('a', ctrl), inText, 'page'],
    ['Ctrl+V on the canvas', key('v', ctrl), canvas, 'paste'],
    ['Ctrl+V in a text', key('v', ctrl), inText, 'page'],
    ['Ctrl+C on the canvas is the application\'s Copy', key('c', ctrl), canvas, 'window'],
    ['Ctrl+X on the canvas', key('x', ctrl), canvas, 'window'],
    ['Ctrl+C in a text copies its selection', key('c', ctrl), inText, 'page'],
    ['Ctrl+Q in a text quits', key('q', ctrl), inText, 'window'],
    ['Ctrl+Shift+E exports the selection', key('E', { ctrlKey: true, shiftKey: true }), canvas, 'window'],
    ['Ctrl+E is the page\'s', key('e', ctrl), canvas, 'page'],
    ['Ctrl+Alt+Z is no undo', key('z', { ctrlKey: true, altKey: true }), canvas, 'page'],
    ['the release of Ctrl+Z', key('z', { ctrlKey: true, type: 'keyup' }), canvas, 'page'],
    ['a composition on the canvas', key(' ', { isComposing: true }), canvas, 'page'],
  ])('%s', (_, facts, context, meaning) => {
    expect(keyMeaning(facts, context)).toBe(meaning)
  })
})

describe('inputs the native side hands the page', () => {
  let editor: Editor
  let routing: KeyRouting
  // The page's answers, as the native side hears them.
  let answers: string[]
  const container = () => editor.getContainer()

  beforeEach(() => {
    vi.useFakeTimers()
    // With the rich-text options <Tldraw> supplies: a double click starts a text.
    editor = createTestEditor(
      {},
      { tipTapConfig: { extensions: tipTapDefaultExtensions }, addFontsFromNode: defaultAddFontsFromNode },
    )
    editor.updateViewportScreenBounds(new Box(0, 0, 1000, 800))
    answers = []
    routing = startKeyRouting(editor, window, (kind: InputKind, sequence: number) => answers.push(`${kind} ${sequence}`))
  })
  afterEach(() => {
    routing.stop()
    editor.dispose()
    container().remove()
    vi.useRealTimers()
  })

  // The end of the task that delivered the input: a message of the page's own comes after it.
  const nextTask = () =>
    new Promise((resolve) => {
      const channel = new MessageChannel()
      channel.port1.onmessage = () => {
        channel.port1.close()
        resolve(null)
      }
      channel.port2.postMessage(null)
    })

  let pointerSequence = 0
  let keySequence = 0
  beforeEach(() => {
    pointerSequence = 0
    keySequence = 0
  })
  // A change of the primary button as the page receives it: told first, then the web view's event,
  // which the editor then handles.
  const button = (name: 'pointer_down' | 'pointer_up', x: number, y: number) => {
    routing.forwarded('pointer', ++pointerSequence)
    container().dispatchEvent(new PointerEvent(name === 'pointer_down' ? 'pointerdown' : 'pointerup', { button: 0, bubbles: true }))
    editor.dispatch(pointerEvent(name, x, y))
  }
  const click = (x: number, y: number) => {
    button('pointer_down', x, y)
    button('pointer_up', x, y)
  }
  const key = (key: string, on: EventTarget = container(), more: KeyboardEventInit = {}) => {
    const events = []
    for (const type of ['keydown', 'keyup']) {
      routing.forwarded('key', ++keySequence)
      const event = new KeyboardEvent(type, { key, bubbles: true, cancelable: true, composed: true, ...more })
      on.dispatchEvent(event)
      events.push(event)
    }
    return events[0]
  }
  // The rich text of the shape being edited, as its text area makes it: it takes the keyboard as it
  // is made, and its editor places the caret later.
  const richTextTakesTheKeyboard = () => {
    const element = document.createElement('div')
    container().appendChild(element)
    const richText = new RichTextEditor({ element, extensions: tipTapDefaultExtensions })
    richText.view.dom.focus()
    editor.setRichTextEditor(richText)
    return richText
  }

  test('each input is answered once the task that delivered it is over, one answer per kind', async () => {
    click(100, 100)
    key('x')
    expect(answers).toEqual([])
    await nextTask()
    expect(answers).toEqual(['pointer 2', 'key 2'])
    // Another button than the primary is not counted.
    container().dispatchEvent(new PointerEvent('pointerdown', { button: 2, bubbles: true }))
    await nextTask()
    expect(answers).toEqual(['pointer 2', 'key 2'])
  })

  test('an input whose event came before the word of it is answered as the word comes', async () => {
    container().dispatchEvent(new PointerEvent('pointerdown', { button: 0, bubbles: true }))
    await nextTask()
    expect(answers).toEqual([])
    routing.forwarded('pointer', ++pointerSequence)
    await nextTask()
    expect(answers).toEqual(['pointer 1'])
    // The next press pairs with its own word again.
    button('pointer_down', 100, 100)
    await nextTask()
    expect(answers).toEqual(['pointer 1', 'pointer 2'])
  })

  test('the release of a double click that starts a text is answered once the text has the keyboard and its caret', async () => {
    click(300, 300)
    click(300, 300)
    expect(editor.getEditingShape()?.type).toBe('text')
    await nextTask()
    expect(answers).toEqual([])
    const richText = richTextTakesTheKeyboard()
    await nextTask()
    expect(answers).toEqual([])
    vi.advanceTimersByTime(CARET_PLACED_MS)
    expect(answers).toEqual(['pointer 4'])
    // Keys typed there now are answered at once.
    key('a', richText.view.dom)
    await nextTask()
    expect(answers).toEqual(['pointer 4', 'key 2'])
    editor.setRichTextEditor(null)
    richText.destroy()
  })

  test('Enter that opens a shape\'s label is answered once the label is ready', async () => {
    const id = createShapeId('box')
    editor.createShape({ id, type: 'geo', x: 100, y: 100, props: { w: 200, h: 100, richText: toRichText('') } })
    editor.select(id)
    // As the editor's own handling of Enter on a selected shape does.
    container().addEventListener('keydown', (event) => {
      if (event.key === 'Enter') editor.setEditingShape(id)
    })
    key('Enter')
    await nextTask()
    expect(editor.getEditingShapeId()).toBe(id)
    expect(answers).toEqual([])
    const richText = richTextTakesTheKeyboard()
    vi.advanceTimersByTime(CARET_PLACED_MS)
    expect(answers).toEqual(['key 2'])
    editor.setRichTextEditor(null)
    richText.destroy()
  })

  test('a text that never gets ready holds its inputs no longer than the limit', async () => {
    click(300, 300)
    click(300, 300)
    await nextTask()
    vi.advanceTimersByTime(HOLD_LIMIT_MS - 100)
    expect(answers).toEqual([])
    vi.advanceTimersByTime(200)
    expect(answers).toEqual(['pointer 4'])
  })

  test('an image being cropped holds nothing: it has no text to type into', async () => {
    const id = createShapeId('picture')
    editor.createShape({ id, type: 'geo', x: 100, y: 100, props: { w: 200, h: 100 } })
    // A shape without a rich text, as an image is.
    vi.spyOn(editor, 'getShape').mockReturnValue({ id, type: 'image', props: { w: 1, h: 1 } } as never)
    vi.spyOn(editor, 'getEditingShapeId').mockReturnValue(id)
    key('x')
    await nextTask()
    expect(answers).toEqual(['key 2'])
  })

  test('stopping answers everything told, so the native side holds no key for a page that went', () => {
    routing.forwarded('pointer', 7)
    key('x')
    routing.stop()
    expect(answers).toEqual(['pointer 7', 'key 2'])
    routing = startKeyRouting(editor, window, () => {})
  })

  test('outside a text the space bar and the arrows are the editor\'s and no other handler sees them', () => {
    const seen: string[] = []
    container().addEventListener('keydown', (event) => seen.push(event.key))
    const space = key(' ', container(), { code: 'Space' })
    expect(space.defaultPrevented).toBe(true)
    const id = createShapeId('box')
    editor.createShape({ id, type: 'geo', x: 100, y: 100, props: { w: 50, h: 50 } })
    editor.select(id)
    key('ArrowRight', container(), { code: 'ArrowRight' })
    expect(editor.getShape(id)!.x).toBeGreaterThan(100)
    expect(seen).toEqual([])
  })

  test('Ctrl+A selects every shape and Ctrl+V asks the native side to paste, outside a text', () => {
    editor.createShape({ id: createShapeId('one'), type: 'geo', x: 0, y: 0, props: { w: 50, h: 50 } })
    editor.createShape({ id: createShapeId('two'), type: 'geo', x: 100, y: 0, props: { w: 50, h: 50 } })
    key('a', container(), { ctrlKey: true })
    expect(editor.getSelectedShapeIds()).toHaveLength(2)
    const posted: unknown[] = []
    window.webkit = { messageHandlers: { pasteRequested: { postMessage: (body) => posted.push(body) } } }
    try {
      expect(key('v', container(), { ctrlKey: true }).defaultPrevented).toBe(true)
      expect(posted).toHaveLength(1)
    } finally {
      delete window.webkit
    }
  })
})

describe('undo and redo walk the whole history', () => {
  test('a text undoes its own typing first; past that, the editor\'s history goes on, and redo walks back', () => {
    const editor = createTestEditor()
    const id = createShapeId('first')
    editor.markHistoryStoppingPoint('first')
    editor.createShape({ id, type: 'geo', x: 0, y: 0, props: { w: 50, h: 50 } })
    const element = document.createElement('div')
    document.body.appendChild(element)
    const richText = new RichTextEditor({ element, extensions: tipTapDefaultExtensions, content: '<p></p>' })
    editor.setRichTextEditor(richText)
    richText.view.dom.focus()
    richText.commands.insertContent('fox')

    undoStep(editor, richText.view.dom)
    expect(richText.getText()).toBe('')
    expect(editor.getShape(id)).toBeDefined()
    // The text has nothing left: the same key now takes the editor's step back.
    undoStep(editor, richText.view.dom)
    expect(editor.getShape(id)).toBeUndefined()
    redoStep(editor, richText.view.dom)
    expect(richText.getText()).toBe('fox')
    redoStep(editor, richText.view.dom)
    expect(editor.getShape(id)).toBeDefined()

    editor.setRichTextEditor(null)
    richText.destroy()
    element.remove()
    editor.dispose()
  })
})
