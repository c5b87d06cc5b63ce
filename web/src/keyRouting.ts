// What a key means is decided here, the moment the page receives it, from what the page knows then:
// whether a text has the keyboard. No one else knows in time: a report of the editor's state
// reaches the native side later than the keys typed after it.
//
// The order is kept by the native side. The web view hands the page pointer events and keys through
// two queues of its own, so a key typed right after the click that starts a text could reach the
// page before that click. The native side therefore numbers each change of the primary pointer
// button and each key it hands the web view, tells the page first (`forwarded`), and hands over a
// key only once the page has said that everything before it has settled: handled, and a text it
// began ready for typing (its editable element has the keyboard and its caret is placed). A key
// that lands here has every input before it behind it; it is typed where it lands.

import { react, type Editor, type TLShape } from 'tldraw'
import { dispatchKeyEvent } from './keyForwarding'
import { postToNative } from './native'

/** What the page does with a key: leaves it to the page (the focused text, the editor's own
 * handling), hands it to the editor as its own input, runs one of the edit commands, or leaves it to
 * the window's shortcuts (the application's menus), which get the keys the page does not handle. */
export type KeyMeaning = 'page' | 'editor' | 'undo' | 'redo' | 'selectAll' | 'paste' | 'window'

export interface KeyFacts {
  type: string
  key: string
  shiftKey: boolean
  ctrlKey: boolean
  metaKey: boolean
  altKey: boolean
  isComposing: boolean
}

export interface KeyContext {
  /** The key's target edits text. */
  targetTakesText: boolean
  /** That text has an undo step, or a redo step, of its own left. */
  textCanUndo: boolean
  textCanRedo: boolean
}

const arrows = ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown']

export function keyMeaning(key: KeyFacts, context: KeyContext): KeyMeaning {
  if (key.isComposing) return 'page'
  const accel = (key.ctrlKey || key.metaKey) && !key.altKey
  if (accel && key.type === 'keydown') {
    const letter = key.key.toLowerCase()
    // A text undoes its own typing first; past that, the editor's history goes on.
    if (letter === 'z' && !key.shiftKey) return context.targetTakesText && context.textCanUndo ? 'page' : 'undo'
    if ((letter === 'z' && key.shiftKey) || letter === 'y') {
      return context.targetTakesText && context.textCanRedo ? 'page' : 'redo'
    }
    // Quit and Export Selection belong to the application's menus wherever the keyboard is.
    if (letter === 'q' || (letter === 'e' && key.shiftKey)) return 'window'
    if (context.targetTakesText) return 'page'
    if (letter === 'a') return 'selectAll'
    // Copying the selected shapes is the application's Copy: the web view copies only a selected text.
    if (letter === 'c' || letter === 'x') return 'window'
    // Outside a text the canvas pastes what the clipboard holds: the native side reads it.
    if (letter === 'v') return 'paste'
    return 'page'
  }
  if (context.targetTakesText) return 'page'
  // Outside a text the space bar pans the canvas while it is down and the arrows move the selected
  // shapes; the web view's own use of them (pressing a focused button, scrolling) is not wanted.
  if (key.key === ' ' || arrows.includes(key.key)) return 'editor'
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

/** The rich text being edited, when `element` is inside it. */
function richTextOf(editor: Editor, element: EventTarget | null) {
  const richText = editor.getRichTextEditor()
  const dom: unknown = richText?.view?.dom
  return richText !== null && dom instanceof Node && element instanceof Node && dom.contains(element) ? richText : null
}

// The rich text's own history, when its editor keeps one (the starter kit's undo and redo).
type HistoryCommands = { undo?: () => boolean; redo?: () => boolean }
type RichText = NonNullable<ReturnType<Editor['getRichTextEditor']>>
const canStep = (richText: RichText, step: 'undo' | 'redo') =>
  (richText.can() as unknown as HistoryCommands)[step]?.() === true
const takeStep = (richText: RichText, step: 'undo' | 'redo') =>
  (richText.commands as unknown as HistoryCommands)[step]?.()

function textCan(editor: Editor, element: EventTarget | null, step: 'undo' | 'redo'): boolean {
  const richText = richTextOf(editor, element)
  if (richText !== null) return canStep(richText, step)
  // A plain field keeps the browser's own history.
  return takesText(element) && element instanceof Node && element.ownerDocument!.queryCommandEnabled(step)
}

/** One step back: in the text being edited while it has typing to undo, else in the editor. */
export function undoStep(editor: Editor, focused: Element | null = document.activeElement): void {
  const richText = richTextOf(editor, focused)
  if (richText !== null && canStep(richText, 'undo')) takeStep(richText, 'undo')
  else editor.undo()
}

export function redoStep(editor: Editor, focused: Element | null = document.activeElement): void {
  const richText = richTextOf(editor, focused)
  if (richText !== null && canStep(richText, 'redo')) takeStep(richText, 'redo')
  else editor.redo()
}

/** Select All: the whole text being edited, or every shape of the page. */
export function selectAllStep(editor: Editor, focused: Element | null = document.activeElement): void {
  const richText = richTextOf(editor, focused)
  if (richText !== null) richText.commands.selectAll()
  else editor.selectAll()
}

/** How long after its editor is set up a rich text has its caret placed: the editor places it on a
 * timer of 100 ms started before the editor is made, so a timer started later for longer ends after it. */
export const CARET_PLACED_MS = 150

/** However long a text takes to start, inputs are reported settled after this long: the native
 * side holds the keys typed meanwhile, and a text that never gets ready must not keep them. */
export const HOLD_LIMIT_MS = 10000

export type InputKind = 'pointer' | 'key'

export interface KeyRouting {
  /** The native side is handing the web view input `sequence` of `kind`; its event follows. */
  forwarded(kind: InputKind, sequence: number): void
  stop(): void
}

type Settled = (kind: InputKind, sequence: number) => void

const hasRichText = (shape: TLShape | undefined) =>
  shape !== undefined && typeof shape.props === 'object' && shape.props !== null && 'richText' in shape.props

/**
 * Routes the keys the page receives on `target` (the page's window) for `editor`, and tells
 * `settled` (the native side) when each input told through `forwarded` has settled.
 */
export function startKeyRouting(
  editor: Editor,
  target: Window = window,
  settled: Settled = (kind, sequence) => postToNative('inputSettled', { kind, sequence }),
): KeyRouting {
  const doc = target.document
  // The inputs told of, in the order their events will come, per kind.
  const told: Record<InputKind, number[]> = { pointer: [], key: [] }
  // Inputs whose events came, waiting to settle.
  const waiting: { kind: InputKind; sequence: number; since: number }[] = []
  // The shape being edited whose rich text has been ready for typing since its editing began.
  let richTextReadyFor: string | null = null
  let caretTimer: ReturnType<typeof setTimeout> | undefined
  let limitTimer: ReturnType<typeof setTimeout> | undefined
  // Settling waits for the end of the task that delivered the input: the editor's own handlers of
  // the same event run after this page's.
  const afterTask = new MessageChannel()

  const textReady = () => {
    const editing = editor.getEditingShapeId()
    if (editing === null) return true
    // Editing without a text to type into (an image being cropped) takes no keys.
    if (!hasRichText(editor.getShape(editing))) return true
    return richTextReadyFor === editing && richTextOf(editor, doc.activeElement) !== null
  }

  const settle = () => {
    clearTimeout(limitTimer)
    limitTimer = undefined
    if (waiting.length === 0) return
    const overdue = Date.now() - waiting[0].since >= HOLD_LIMIT_MS
    if (!overdue && !textReady()) {
      limitTimer = setTimeout(settle, HOLD_LIMIT_MS - (Date.now() - waiting[0].since))
      return
    }
    // One answer per kind covers all before it.
    const last: Partial<Record<InputKind, number>> = {}
    for (const input of waiting.splice(0)) last[input.kind] = input.sequence
    if (last.pointer !== undefined) settled('pointer', last.pointer)
    if (last.key !== undefined) settled('key', last.key)
  }
  afterTask.port1.onmessage = settle

  // Inputs whose events came before the word of them did: the word settles them as it comes.
  const early: Record<InputKind, number> = { pointer: 0, key: 0 }

  const arrived = (kind: InputKind) => {
    const sequence = told[kind].shift()
    if (sequence === undefined) {
      early[kind] += 1
      return
    }
    waiting.push({ kind, sequence, since: Date.now() })
    afterTask.port2.postMessage(null)
  }

  const run = (meaning: KeyMeaning, event: KeyboardEvent) => {
    switch (meaning) {
      case 'editor':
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
        return
      case 'undo':
        undoStep(editor, doc.activeElement)
        return
      case 'redo':
        redoStep(editor, doc.activeElement)
        return
      case 'selectAll':
        selectAllStep(editor, doc.activeElement)
        return
      case 'paste':
        postToNative('pasteRequested', 'paste')
        return
      case 'page':
      case 'window':
        return
    }
  }

  const onKey = (event: Event) => {
    if (!(event instanceof KeyboardEvent)) return
    const meaning = keyMeaning(event, {
      targetTakesText: takesText(event.target),
      textCanUndo: textCan(editor, event.target, 'undo'),
      textCanRedo: textCan(editor, event.target, 'redo'),
    })
    if (meaning === 'window') {
      // Unhandled, the key goes back to the native side, whose window's shortcuts take it.
      event.stopImmediatePropagation()
    } else if (meaning !== 'page') {
      event.preventDefault()
      event.stopImmediatePropagation()
      run(meaning, event)
    }
    arrived('key')
  }

  // Each change of the primary button: its press, its release, or a change while another is down.
  const onPointer = (event: Event) => {
    if (!(event instanceof PointerEvent) || event.button !== 0) return
    arrived('pointer')
  }

  const onFocus = () => {
    if (waiting.length > 0) afterTask.port2.postMessage(null)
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
    if (waiting.length > 0) afterTask.port2.postMessage(null)
  })

  // In the capture phase of the window, before any handler of the page sees the input.
  target.addEventListener('keydown', onKey, true)
  target.addEventListener('keyup', onKey, true)
  target.addEventListener('pointerdown', onPointer, true)
  target.addEventListener('pointerup', onPointer, true)
  target.addEventListener('pointermove', onPointer, true)
  target.addEventListener('focusin', onFocus, true)
  return {
    forwarded: (kind, sequence) => {
      if (early[kind] > 0) {
        early[kind] -= 1
        waiting.push({ kind, sequence, since: Date.now() })
        afterTask.port2.postMessage(null)
        return
      }
      told[kind].push(sequence)
    },
    stop: () => {
      target.removeEventListener('keydown', onKey, true)
      target.removeEventListener('keyup', onKey, true)
      target.removeEventListener('pointerdown', onPointer, true)
      target.removeEventListener('pointerup', onPointer, true)
      target.removeEventListener('pointermove', onPointer, true)
      target.removeEventListener('focusin', onFocus, true)
      stopFollowingEditing()
      clearTimeout(caretTimer)
      clearTimeout(limitTimer)
      afterTask.port1.close()
      // What was told and not yet answered settles now: nothing here will answer it any more.
      for (const kind of ['pointer', 'key'] as const) {
        const sequences = [...waiting.filter((input) => input.kind === kind).map((input) => input.sequence), ...told[kind]]
        if (sequences.length > 0) settled(kind, Math.max(...sequences))
      }
      waiting.length = 0
      told.pointer.length = 0
      told.key.length = 0
    },
  }
}
