// Keys handed to the editor as its own keyboard input: the arrow keys, which the native web view
// keeps from the page and sends here, and the space bar outside a text (keyRouting.ts).
import type { Editor, TLKeyboardEventInfo } from 'tldraw'

export function dispatchKeyEvent(
  editor: Editor,
  key: string,
  code: string,
  shift: boolean,
  alt: boolean,
  meta: boolean,
  ctrl: boolean,
  repeat: boolean,
  type: string,
): void {
  if (type !== 'keydown' && type !== 'keyup') throw new Error(`unknown key event type ${type}`)
  const info: TLKeyboardEventInfo = {
    type: 'keyboard',
    name: type === 'keyup' ? 'key_up' : repeat ? 'key_repeat' : 'key_down',
    key,
    code,
    shiftKey: shift,
    altKey: alt,
    ctrlKey: ctrl,
    metaKey: meta,
    // On this desktop the accelerator of shortcuts is Control, never the Super key.
    accelKey: ctrl,
  }
  editor.dispatch(info)
}
