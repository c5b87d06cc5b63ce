import { Box, type Editor, type TldrawOptions } from 'tldraw'
import { afterEach, beforeAll, beforeEach } from 'vitest'
import { connectEditor, installBridge } from './bridge'
import { messageNames, type MessageBodies } from './generated/pageContract'
import { createTestEditor } from './testEditor'

export type Post = { [K in keyof MessageBodies]: { name: K; body: MessageBodies[K] } }[keyof MessageBodies]

/**
 * The page as the web view holds it, for tests: the bridge installed, every message the page posts to
 * native recorded (emptied before each test), and editors that are disconnected after each test.
 * Call it at the top of a test file.
 */
export function recordingPage() {
  const posts: Post[] = []
  const cleanups: Array<() => void> = []
  beforeAll(() => installBridge())
  beforeEach(() => {
    posts.length = 0
    const handlers = Object.fromEntries(
      messageNames.map((name) => [name, { postMessage: (body: unknown) => posts.push({ name, body } as Post) }]),
    )
    window.webkit = { messageHandlers: handlers }
  })
  afterEach(() => {
    while (cleanups.length) cleanups.pop()!()
    delete window.webkit
  })
  return {
    posts,
    /** Run after the test, newest first. */
    cleanups,
    /** A connected editor with a 1000 × 800 view. */
    launch(options: Partial<TldrawOptions> = {}): Editor {
      const editor = createTestEditor(options)
      editor.updateViewportScreenBounds(new Box(0, 0, 1000, 800))
      const disconnect = connectEditor(editor)
      cleanups.push(() => {
        disconnect()
        editor.dispose()
      })
      return editor
    },
    /** The bodies of the messages of one name, in the order they were posted. */
    bodies<K extends keyof MessageBodies>(name: K): MessageBodies[K][] {
      return posts.filter((p) => p.name === name).map((p) => p.body as MessageBodies[K])
    },
  }
}
