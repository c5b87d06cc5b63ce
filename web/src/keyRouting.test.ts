import { Editor as RichTextEditor } from '@tiptap/core'
import { Box, defaultAddFontsFromNode, tipTapDefaultExtensions, type Editor } from 'tldraw'
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import {
  CARET_PLACED_MS,
  HOLD_LIMIT_MS,
  keyMeaning,
  startKeyRouting,
  type KeyContext,
  type KeyFacts,
  type KeyMeaning,
  type KeyRouting,
  textEditFor,
} from './keyRouting'
import { createTestEditor, pointerEvent } from './testEditor'

describe('what a key means when it arrives', () => {
  const key = (k: string, more: Partial<KeyFacts> = {}): KeyFacts => ({
    type: 'keydown',
    key: k,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    isComposing: false,
    ...more,
  })
  const none: KeyContext = { targetTakesText: false, textStarting: false, holding: false }
  const inText: KeyContext = { ...none, targetTakesText: true }
  const starting: KeyContext = { ...none, textStarting: true }
  const holding: KeyContext = { ...none, holding: true }

  test.each<[string, KeyFacts, KeyContext, KeyMeaning]>([
    ['a letter in a text', key('x'), inText, 'page'],
    ['the space bar in a text', key(' '), inText, 'page'],
    ['a letter on the canvas is its shortcut', key('x'), none, 'page'],
    ['the space bar on the canvas pans it', key(' '), none, 'editor'],
    ['the space bar with Shift on the canvas', key(' ', { shiftKey: true } as Partial<KeyFacts>), none, 'editor'],
    ['its release too', key(' ', { type: 'keyup' }), none, 'editor'],
    ['a letter while a text is starting', key('x'), starting, 'hold'],
    ['a capital while a text is starting', key('X'), starting, 'hold'],
    ['a character beyond the first plane', key('😀'), starting, 'hold'],
    ['the space bar while a text is starting', key(' '), starting, 'hold'],
    ['a shortcut with Control while a text is starting', key('z', { ctrlKey: true }), starting, 'page'],
    ['a letter with Alt while a text is starting', key('x', { altKey: true }), starting, 'page'],
    ['Escape while a text is starting', key('Escape'), starting, 'page'],
    ['a release while a text is starting', key('x', { type: 'keyup' }), starting, 'page'],
    ['Escape behind held keys', key('Escape'), holding, 'hold'],
    ['a release behind held keys', key('x', { type: 'keyup' }), holding, 'hold'],
    ['a composition behind held keys', key('x', { isComposing: true }), holding, 'page'],
    ['a composition on the canvas', key(' ', { isComposing: true }), none, 'page'],
  ])('%s', (_, facts, context, meaning) => {
    expect(keyMeaning(facts, context)).toBe(meaning)
  })
})

describe('keys the page receives', () => {
  let editor: Editor
  let routing: KeyRouting
  // What typing did in the focused text, and the keys the page's own handlers saw.
  let typed: string[]
  let seen: string[]
  const container = () => editor.getContainer()
  const record = (event: Event) => {
    const { type, key } = event as KeyboardEvent
    seen.push(`${type === 'keydown' ? '↓' : '↑'}${key}`)
  }

  beforeEach(() => {
    vi.useFakeTimers()
    // With the rich-text options <Tldraw> supplies: a double click starts a text.
    editor = createTestEditor(
      {},
      { tipTapConfig: { extensions: tipTapDefaultExtensions }, addFontsFromNode: defaultAddFontsFromNode },
    )
    editor.updateViewportScreenBounds(new Box(0, 0, 1000, 800))
    typed = []
    seen = []
    routing = startKeyRouting(editor, window, (command, text) => typed.push(text === undefined ? command : text))
    container().addEventListener('keydown', record)
    container().addEventListener('keyup', record)
  })
  afterEach(() => {
    routing.stop()
    editor.dispose()
    container().remove()
    vi.useRealTimers()
  })

  const press = (key: string, on: EventTarget = container()) => {
    const code = key === ' ' ? 'Space' : ''
    for (const type of ['keydown', 'keyup']) {
      on.dispatchEvent(new KeyboardEvent(type, { key, code, bubbles: true, cancelable: true, composed: true }))
    }
  }
  const pointer = (name: 'pointer_down' | 'pointer_up', x: number, y: number) => {
    editor.dispatch(pointerEvent(name, x, y))
  }
  // A press as the page receives it: the web view's event, which the editor then handles.
  const click = (x: number, y: number) => {
    container().dispatchEvent(new PointerEvent('pointerdown', { button: 0, bubbles: true }))
    pointer('pointer_down', x, y)
    pointer('pointer_up', x, y)
  }
  // The editable element the editor's text area shows once a render has put it there.
  const textTakesTheKeyboard = async () => {
    const text = document.createElement('div')
    text.contentEditable = 'true'
    container().appendChild(text)
    text.focus()
    await Promise.resolve()
    return text
  }

  test('keys typed before a double click has started its text go into the text once it has the keyboard', async () => {
    click(300, 300)
    // The web view hands these over before the second click reaches the editor.
    press('a')
    press(' ')
    click(300, 300)
    press('b')
    expect(editor.getEditingShape()?.type).toBe('text')
    press(' ')
    press('Backspace')
    press('c')
    expect(seen).toEqual([])
    expect(editor.getCurrentToolId()).toBe('select')

    const text = await textTakesTheKeyboard()
    expect(typed).toEqual(['a', ' ', 'b', ' ', 'delete', 'c'])
    // The text's own handlers saw every key, in order.
    expect(seen).toEqual(['↓a', '↑a', '↓ ', '↑ ', '↓b', '↑b', '↓ ', '↑ ', '↓Backspace', '↑Backspace', '↓c', '↑c'])

    // From now on the text takes the keys itself.
    seen = []
    press('d', text)
    expect(typed).toHaveLength(6)
    expect(seen).toEqual(['↓d', '↑d'])
  })

  test('keys typed into a rich text that has the keyboard before its caret is placed wait for the caret', () => {
    click(300, 300)
    click(300, 300)
    press('a')
    // The rich text takes the keyboard as it is made; its editor is set up and places the caret later.
    const element = document.createElement('div')
    container().appendChild(element)
    const richText = new RichTextEditor({ element, extensions: tipTapDefaultExtensions })
    richText.view.dom.focus()
    press(' ', richText.view.dom)
    editor.setRichTextEditor(richText)
    press('b', richText.view.dom)
    expect(typed).toEqual([])
    expect(seen).toEqual([])
    vi.advanceTimersByTime(CARET_PLACED_MS)
    expect(typed).toEqual(['a', ' ', 'b'])
    expect(seen).toEqual(['↓a', '↑a', '↓ ', '↑ ', '↓b', '↑b'])
    // Now the text takes the keys itself.
    press('c', richText.view.dom)
    expect(typed).toHaveLength(3)
    editor.setRichTextEditor(null)
    richText.destroy()
  })

  test('the release of a held key reaches the canvas when the text its press went to has gone', async () => {
    // Before the text takes the keyboard, keys reach the page's body.
    click(300, 300)
    press('a', document.body)
    press('Escape', document.body)
    click(300, 300)
    const text = document.createElement('div')
    text.contentEditable = 'true'
    container().appendChild(text)
    // As the editor does: Escape ends the editing, the text goes and the canvas takes the keyboard.
    text.addEventListener('keydown', (event) => {
      if (event.key !== 'Escape') return
      text.remove()
      container().focus()
    })
    text.focus()
    await Promise.resolve()
    // The editor's handlers on the canvas see the release of each key whose press they saw: a
    // release they miss leaves the key down for them, and the next Escape ends no editing.
    expect(seen).toEqual(['↓a', '↑a', '↓Escape', '↑Escape'])
  })

  test('a key reaching a rich text that kept the keyboard after its editing ended waits for the text being started', async () => {
    // The text edited before, whose editor the editor still has.
    const element = document.createElement('div')
    container().appendChild(element)
    const before = new RichTextEditor({ element, extensions: tipTapDefaultExtensions })
    editor.setRichTextEditor(before)
    before.view.dom.focus()
    routing.pressTold()
    routing.pressTold()
    press('a', before.view.dom)
    click(300, 300)
    click(300, 300)
    vi.advanceTimersByTime(CARET_PLACED_MS)
    expect(seen).toEqual([])
    await textTakesTheKeyboard()
    expect(typed).toEqual(['a'])
    editor.setRichTextEditor(null)
    before.destroy()
  })

  test('a key held at a rich text that kept the keyboard after its editing ended is the canvas\'s when no text starts', () => {
    const element = document.createElement('div')
    container().appendChild(element)
    const before = new RichTextEditor({ element, extensions: tipTapDefaultExtensions })
    before.view.dom.focus()
    click(300, 300)
    press('x', before.view.dom)
    vi.advanceTimersByTime(editor.options.doubleClickDurationMs + 100)
    expect(typed).toEqual([])
    // On the canvas, where the editor's shortcuts take it.
    expect(seen).toEqual(['↓x', '↑x'])
    expect(document.activeElement).toBe(before.view.dom)
    before.destroy()
  })

  test('keys that reach the page before the presses of their double click wait for them once the presses were told of', async () => {
    routing.pressTold()
    routing.pressTold()
    press('a')
    press(' ')
    press('b')
    expect(seen).toEqual([])
    click(300, 300)
    click(300, 300)
    await textTakesTheKeyboard()
    expect(typed).toEqual(['a', ' ', 'b'])
    expect(editor.getCurrentToolId()).toBe('select')
  })

  test('a press told of that never reaches the page holds the keys after it no longer than the limit', () => {
    routing.pressTold()
    press('x')
    vi.advanceTimersByTime(HOLD_LIMIT_MS - 100)
    expect(seen).toEqual([])
    vi.advanceTimersByTime(200)
    expect(seen).toEqual(['↓x', '↑x'])
    // Told presses that never came are forgotten: the next key is the canvas's at once.
    press('y')
    expect(seen).toEqual(['↓x', '↑x', '↓y', '↑y'])
  })

  test('a key the text handles itself is not typed as well', async () => {
    const text = document.createElement('div')
    text.contentEditable = 'true'
    container().appendChild(text)
    text.addEventListener('keydown', (event) => event.preventDefault())
    click(300, 300)
    click(300, 300)
    press('a')
    text.focus()
    await Promise.resolve()
    expect(typed).toEqual([])
    expect(seen).toEqual(['↓a', '↑a'])
  })

  test('after a single click a held letter becomes the shortcut it would have been, and the space bar pans', () => {
    click(300, 300)
    press('x')
    container().dispatchEvent(new KeyboardEvent('keydown', { key: ' ', code: 'Space', bubbles: true }))
    expect(seen).toEqual([])
    vi.advanceTimersByTime(editor.options.doubleClickDurationMs + 100)
    expect(seen).toEqual(['↓x', '↑x'])
    expect(editor.inputs.getIsSpacebarPanning()).toBe(true)
    expect(editor.getEditingShapeId()).toBeNull()
    expect(typed).toEqual([])
  })

  test('a text that never takes the keyboard has its held keys back after the limit', () => {
    click(300, 300)
    click(300, 300)
    expect(editor.getEditingShapeId()).not.toBeNull()
    press('a')
    vi.advanceTimersByTime(HOLD_LIMIT_MS - 100)
    expect(seen).toEqual([])
    vi.advanceTimersByTime(200)
    expect(seen).toEqual(['↓a', '↑a'])
  })

  test('outside a text the space bar is the editor\'s and no other handler sees it; in a text it is typed', async () => {
    const down = new KeyboardEvent('keydown', { key: ' ', code: 'Space', bubbles: true, cancelable: true })
    container().dispatchEvent(down)
    expect(down.defaultPrevented).toBe(true)
    expect(editor.inputs.getIsSpacebarPanning()).toBe(true)
    container().dispatchEvent(new KeyboardEvent('keyup', { key: ' ', code: 'Space', bubbles: true, cancelable: true }))
    expect(editor.inputs.getIsSpacebarPanning()).toBe(false)
    expect(seen).toEqual([])

    const text = await textTakesTheKeyboard()
    const typedSpace = new KeyboardEvent('keydown', { key: ' ', code: 'Space', bubbles: true, cancelable: true })
    text.dispatchEvent(typedSpace)
    expect(typedSpace.defaultPrevented).toBe(false)
    expect(editor.inputs.getIsSpacebarPanning()).toBe(false)
    expect(seen).toEqual(['↓ '])
  })
})

describe('typing a held key into the text', () => {
  test('a burst of characters lands in the edited shape\'s rich text in order, spaces too', () => {
    const editor = createTestEditor()
    const element = document.createElement('div')
    document.body.appendChild(element)
    const richText = new RichTextEditor({ element, extensions: tipTapDefaultExtensions, content: '<p>x</p>' })
    editor.setRichTextEditor(richText)
    richText.commands.setTextSelection(2)
    richText.view.dom.focus()
    const edit = textEditFor(editor)
    for (const character of 'a b  c') edit('insertText', character)
    expect(richText.getText()).toBe('xa b  c')
    richText.destroy()
    editor.dispose()
    element.remove()
  })
})
