// What a key means is decided here, the moment the page receives it, from what the page knows then:
// whether a text has the keyboard, and whether a text is being started. No one else knows in time:
// a report of the editor's state reaches the native side later than the keys typed after it.
//
// A text begins on the release of a double click, and its editable element takes the keyboard a
// render, a timer and a frame after that. A rich text is ready for typing later still: its editor
// places the caret once it is set up, and a key typed before that lands where the caret was. The web view hands keys to the page without waiting for
// the clicks before them, so keys typed right after a double click can even arrive before its first
// press; the native side therefore tells the page of each press as it sees it. A key typed before
// the text has the keyboard would either run a canvas shortcut ("x" picks the draw tool) or land
// nowhere. Such keys are held, in order, until it is clear where they belong, and then given to the
// text as if typed there, or to the canvas as they would have been.

import { react, type Editor, type TLEventInfo } from 'tldraw'
import { dispatchKeyEvent } from './keyForwarding'

/** What the page does with a key: leaves it to the page (the focused text, the editor's shortcuts),
 * hands it to the editor as its own input, or holds it until a starting text takes the keyboard. */
export type KeyMeaning = 'page' | 'editor' | 'hold'

export interface KeyFacts {
  type: string
  key: string
  ctrlKey: boolean
  metaKey: boolean
  altKey: boolean
  isComposing: boolean
}

export interface KeyContext {
  /** The key's target edits text. */
  targetTakesText: boolean
  /** A text is being started and has not had the keyboard yet: its editing began, or a click may
   * still turn out to be the double click that begins it. */
  textStarting: boolean
  /** Earlier keys are held. */
  holding: boolean
}

/** A key that types a character into a text. */
export function typesCharacter(key: KeyFacts): boolean {
  return !key.ctrlKey && !key.metaKey && !key.altKey && [...key.key].length === 1
}

export function keyMeaning(key: KeyFacts, context: KeyContext): KeyMeaning {
  if (key.isComposing) return 'page'
  // Keys keep their order: once one is held, those after it wait with it.
  if (context.holding) return 'hold'
  if (context.targetTakesText) return 'page'
  if (context.textStarting && key.type === 'keydown' && typesCharacter(key)) return 'hold'
  // Outside a text the space bar pans the canvas while it is down; the web view's own use of it
  // (pressing a focused button, scrolling) is not wanted.
  if (key.key === ' ') return 'editor'
  return 'page'
}

const inputsWithoutText = ['checkbox', 'radio', 'range', 'button', 'file', 'reset', 'submit', 'color', 'image']

export function takesText(element: EventTarget | null): boolean {
  if (!(element instanceof HTMLElement)) return false
  if (element.isContentEditable) return true
  if (element instanceof HTMLTextAreaElement) return !element.readOnly
  if (element instanceof HTMLInputElement) return !element.readOnly && !inputsWithoutText.includes(element.type)
  return false
}

/** What the browser does with a key typed into the focused text when no handler took it. */
export type TextEdit = (command: 'insertText' | 'delete' | 'forwardDelete', text?: string) => void

/**
 * Typing into the focused text as a key typed there does. The text of the shape being edited takes
 * characters through its rich-text editor's own document: a burst of browser edits, made before
 * that editor has read the first back from the page, can land out of order ("a b" became " ab").
 * Any other text takes the browser's own editing.
 */
export function textEditFor(editor: Editor, doc: Document = document): TextEdit {
  return (command, text) => {
    const view = editor.getRichTextEditor()?.view
    const dom: unknown = view?.dom
    if (command === 'insertText' && text !== undefined && dom instanceof Node && dom.contains(doc.activeElement)) {
      view!.dispatch(view!.state.tr.insertText(text))
      return
    }
    doc.execCommand(command, false, text)
  }
}

/** How long after its editor is set up a rich text has its caret placed: the editor places it on a
 * timer of 100 ms started as the editor is made, so a timer started later for longer ends after it. */
export const CARET_PLACED_MS = 150

/** However long a text takes to start, held keys are given back after this long; a press told of
 * that has not reached the page by then never will. The web view hands the page each press a
 * rendering update after the event before it, which on a busy machine takes seconds. */
export const HOLD_LIMIT_MS = 10000
const SETTLE_CHECK_MS = 50

export interface KeyRouting {
  /** The native side saw the primary pointer button go down on the web view. */
  pressTold(): void
  stop(): void
}

/**
 * Routes the keys the page receives on `target` (the page's window) for `editor`. `edit` types a
 * held key into the text it belongs to.
 */
export function startKeyRouting(
  editor: Editor,
  target: Window = window,
  edit: TextEdit = textEditFor(editor, target.document),
): KeyRouting {
  const doc = target.document
  const held: KeyboardEvent[] = []
  const replayed = new WeakSet<Event>()
  // Where each held key's press was given back, so that its release goes after it: the editor's
  // handlers keep a key down until they see it released, and Escape ends no editing while it is.
  const pressedOn = new Map<string, EventTarget>()
  let holdSince = 0
  let lastPointerDownAt = -Infinity
  // When each press the native side told of was seen there, until the page has it.
  const pressesOnTheirWay: number[] = []
  // The shape being edited whose rich text has been ready for typing since its editing began.
  let richTextReadyFor: string | null = null
  let timer: ReturnType<typeof setTimeout> | undefined
  let caretTimer: ReturnType<typeof setTimeout> | undefined

  // The focused element takes typing now: a field, or the rich text of the shape being edited
  // once its caret is placed. A rich text can keep the keyboard a moment after its editing ended.
  const focusedTextReady = () => {
    const focused = doc.activeElement
    if (!takesText(focused)) return false
    if (focused!.closest('.ProseMirror') === null) return true
    const editing = editor.getEditingShapeId()
    return editing !== null && richTextReadyFor === editing
  }

  const textStarting = () => {
    const editing = editor.getEditingShapeId()
    if (editing !== null && richTextReadyFor !== editing) return true
    while (pressesOnTheirWay.length > 0 && Date.now() - pressesOnTheirWay[0] >= HOLD_LIMIT_MS) pressesOnTheirWay.shift()
    if (pressesOnTheirWay.length > 0 || editor.inputs.getIsPointing()) return true
    // After a click of the select tool, a second one may follow and start a text.
    return (
      editor.getCurrentToolId() === 'select' && Date.now() - lastPointerDownAt < editor.options.doubleClickDurationMs
    )
  }

  const redispatch = (event: KeyboardEvent, on: EventTarget) => {
    const copy = new KeyboardEvent(event.type, {
      key: event.key,
      code: event.code,
      location: event.location,
      repeat: event.repeat,
      shiftKey: event.shiftKey,
      altKey: event.altKey,
      ctrlKey: event.ctrlKey,
      metaKey: event.metaKey,
      bubbles: true,
      cancelable: true,
      composed: true,
    })
    replayed.add(copy)
    const keyName = event.code || event.key
    if (event.type === 'keydown') pressedOn.set(keyName, on)
    else pressedOn.delete(keyName)
    on.dispatchEvent(copy)
    return copy
  }

  // A release whose press went to a text that has gone since (Escape ended its editing) goes to the
  // canvas, where the editor's handlers are.
  const releaseTarget = (event: KeyboardEvent): EventTarget | undefined => {
    if (event.type !== 'keyup') return undefined
    const pressed = pressedOn.get(event.code || event.key)
    if (pressed === undefined) return undefined
    return pressed instanceof Node && pressed.isConnected ? pressed : editor.getContainer()
  }

  const giveBack = (event: KeyboardEvent) => {
    const focused = doc.activeElement
    // A rich text that kept the keyboard after its editing ended takes no key: no shape is edited.
    if (focusedTextReady() || (takesText(focused) && editor.getEditingShapeId() !== null)) {
      // The text's own handlers first (Enter, Escape, the editor's key bindings), then what typing
      // the key there does.
      const copy = redispatch(event, focused!)
      if (event.type !== 'keydown' || copy.defaultPrevented) return
      if (typesCharacter(event)) edit('insertText', event.key)
      else if (event.key === 'Backspace') edit('delete')
      else if (event.key === 'Delete') edit('forwardDelete')
      return
    }
    const meaning = keyMeaning(event, { targetTakesText: false, textStarting: false, holding: false })
    if (meaning === 'editor') {
      editorInput(event)
      return
    }
    const original =
      releaseTarget(event) ??
      (event.target instanceof Node && event.target.isConnected && !takesText(event.target)
        ? event.target
        : editor.getContainer())
    redispatch(event, original)
  }

  const editorInput = (event: KeyboardEvent) =>
    dispatchKeyEvent(
      editor,
      event.key,
      event.code,
      event.shiftKey,
      event.altKey,
      event.metaKey,
      event.ctrlKey,
      event.repeat,
      event.type,
    )

  const giveBackAll = () => {
    clearTimeout(timer)
    timer = undefined
    for (const event of held.splice(0)) giveBack(event)
  }

  const settle = () => {
    if (held.length === 0) return
    if (focusedTextReady() || !textStarting() || Date.now() - holdSince >= HOLD_LIMIT_MS) {
      giveBackAll()
      return
    }
    clearTimeout(timer)
    timer = setTimeout(settle, SETTLE_CHECK_MS)
  }

  const onKey = (event: Event) => {
    if (!(event instanceof KeyboardEvent) || replayed.has(event)) return
    // The text took the keyboard: what was held goes first.
    if (held.length > 0 && focusedTextReady()) giveBackAll()
    const meaning = keyMeaning(event, {
      // A rich text that has the keyboard before its caret is placed is still starting.
      targetTakesText: takesText(event.target) && focusedTextReady(),
      textStarting: textStarting(),
      holding: held.length > 0,
    })
    if (meaning === 'page') return
    event.preventDefault()
    event.stopImmediatePropagation()
    if (meaning === 'editor') {
      editorInput(event)
      return
    }
    if (held.length === 0) holdSince = Date.now()
    held.push(event)
    settle()
  }

  // Each change settles the held keys once the code that made it has finished (the text's editor
  // taking the keyboard, the editor handling a click), still before the next key arrives.
  const settleSoon = () => {
    if (held.length > 0) queueMicrotask(settle)
  }

  const onFocus = (event: Event) => {
    if (takesText(event.target)) settleSoon()
  }

  const onPointerDown = (event: Event) => {
    if (!(event instanceof PointerEvent) || event.button !== 0) return
    pressesOnTheirWay.shift()
    settleSoon()
  }

  const onEditorEvent = (info: TLEventInfo) => {
    if (info.type !== 'pointer') return
    if (info.name === 'pointer_down') lastPointerDownAt = Date.now()
    else if (info.name !== 'pointer_up') return
    settleSoon()
  }

  const stopFollowingEditing = react('key routing: editing', () => {
    const editing = editor.getEditingShapeId()
    const richText = editor.getRichTextEditor()
    richTextReadyFor = null
    clearTimeout(caretTimer)
    if (editing !== null && richText !== null) {
      caretTimer = setTimeout(() => {
        richTextReadyFor = editing
        settle()
      }, CARET_PLACED_MS)
    }
    settleSoon()
  })

  // In the capture phase of the window, before any handler of the page sees the key.
  target.addEventListener('keydown', onKey, true)
  target.addEventListener('keyup', onKey, true)
  target.addEventListener('focusin', onFocus, true)
  target.addEventListener('pointerdown', onPointerDown, true)
  editor.on('event', onEditorEvent)
  return {
    pressTold: () => {
      pressesOnTheirWay.push(Date.now())
    },
    stop: () => {
      target.removeEventListener('keydown', onKey, true)
      target.removeEventListener('keyup', onKey, true)
      target.removeEventListener('focusin', onFocus, true)
      target.removeEventListener('pointerdown', onPointerDown, true)
      editor.off('event', onEditorEvent)
      stopFollowingEditing()
      clearTimeout(timer)
      clearTimeout(caretTimer)
      held.length = 0
      pressedOn.clear()
    },
  }
}
