// The toolbar's commands on the editor: tools, styles, history, zoom steps and the page's videos.

import { DefaultColorStyle, GeoShapeGeoStyle, type Editor } from 'tldraw'

const colors = ['black', 'white', 'blue', 'green', 'red', 'yellow'] as const

export function setTool(editor: Editor, tool: string): void {
  // The tools are an object's own members; a name every object inherits ("constructor") is none.
  if (!Object.hasOwn(editor.root.children ?? {}, tool)) throw new Error(`No tool ${tool}`)
  editor.setCurrentTool(tool)
}

export function setGeoShape(editor: Editor, geo: string): void {
  if (!(GeoShapeGeoStyle.values as readonly string[]).includes(geo)) throw new Error(`No geo shape ${geo}`)
  const kind = geo as (typeof GeoShapeGeoStyle.values)[number]
  editor.run(() => {
    editor.setStyleForSelectedShapes(GeoShapeGeoStyle, kind)
    editor.setStyleForNextShapes(GeoShapeGeoStyle, kind)
  })
  editor.setCurrentTool('geo')
}

export function setColor(editor: Editor, color: string): void {
  if (!(colors as readonly string[]).includes(color)) throw new Error(`No colour ${color}`)
  const value = color as (typeof colors)[number]
  editor.run(() => {
    editor.setStyleForSelectedShapes(DefaultColorStyle, value)
    editor.setStyleForNextShapes(DefaultColorStyle, value)
  })
}

export function pauseAllVideos(): void {
  for (const video of document.querySelectorAll('video')) video.pause()
}

// The halo is drawn by the stylesheet for media shapes while the root element carries the flag.
export function setCalloutHaloForMedia(enabled: boolean): void {
  document.documentElement.toggleAttribute('data-callout-halo', enabled)
}
