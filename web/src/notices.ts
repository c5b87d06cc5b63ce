// What the page tells the person; the editor's toasts show it once the app's UI has mounted.

/** `keepOpen`: the notice stays until the person closes it, for news they must not miss. */
export type Notice = (title: string, description: string, keepOpen: boolean) => void

let shown: Notice = () => {}

/** Makes `notice` the way the person is told; the returned function takes it back. */
export function setNotice(notice: Notice): () => void {
  shown = notice
  return () => {
    if (shown === notice) shown = () => {}
  }
}

export function tellPerson(title: string, description: string, keepOpen = false): void {
  shown(title, description, keepOpen)
}
