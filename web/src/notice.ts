// What the person is told of things that did not happen as asked (nothing placed, a full page);
// the editor's toasts show it once the UI is up.
let notice: (title: string, description: string) => void = () => {}

export function setInsertionNotice(show: (title: string, description: string) => void): () => void {
  notice = show
  return () => {
    if (notice === show) notice = () => {}
  }
}

export function tellPerson(title: string, description: string): void {
  notice(title, description)
}
