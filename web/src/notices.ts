// What the page tells the person; the editor's toasts show it once the app's UI has mounted.

/**
 * `keepOpen`: the notice stays until the person closes it, for news they must not miss. `id`: the
 * notice replaces one of that id still shown, and `endNotice(id)` takes it away.
 */
export type Notice = (title: string, description: string, keepOpen: boolean, id?: string) => void
export type NoticeEnd = (id: string) => void

let shown: Notice = () => {}
let ended: NoticeEnd = () => {}

/** Makes `notice` the way the person is told and `end` the way a notice goes; the returned function takes them back. */
export function setNotice(notice: Notice, end: NoticeEnd = () => {}): () => void {
  shown = notice
  ended = end
  return () => {
    if (shown === notice) {
      shown = () => {}
      ended = () => {}
    }
  }
}

export function tellPerson(title: string, description: string, keepOpen = false, id?: string): void {
  shown(title, description, keepOpen, id)
}

export function endNotice(id: string): void {
  ended(id)
}
