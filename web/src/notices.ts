// What the page tells the person; the editor's toasts show it once the app's UI has mounted.

export type Notice = (title: string, description: string) => void

let shown: Notice = () => {}

/** Makes `notice` the way the person is told; the returned function takes it back. */
export function setNotice(notice: Notice): () => void {
  shown = notice
  return () => {
    if (shown === notice) shown = () => {}
  }
}

export function tellPerson(title: string, description: string): void {
  shown(title, description)
}
