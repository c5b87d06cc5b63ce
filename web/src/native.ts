// Messages to the native host go through WebKit script message handlers. Outside the
// app (a plain browser during development) there are no handlers and posting is a no-op.

import type { MessageBody, MessageName } from './generated/pageContract'

interface ScriptMessageHandler {
  postMessage(body: unknown): void
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { [K in MessageName]?: ScriptMessageHandler } }
  }
}

/**
 * Post `body` to the native handler registered as `name`. Returns whether a handler took it.
 * Send strings (e.g. JSON.stringify output) when the exact bytes matter: other values are
 * converted by WebKit on the way.
 */
export function postToNative<K extends MessageName>(name: K, body: MessageBody<K>): boolean {
  const handler = window.webkit?.messageHandlers?.[name]
  if (!handler) return false
  handler.postMessage(body)
  return true
}
