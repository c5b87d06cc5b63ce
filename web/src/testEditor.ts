// A real tldraw Editor configured like the app's <Tldraw>, without the React UI.
import {
  Editor,
  createTLStore,
  defaultBindingUtils,
  defaultShapeTools,
  defaultShapeUtils,
  defaultTools,
  type TLEditorOptions,
  type TldrawOptions,
} from 'tldraw'
import { customShapeUtils, userStore } from './canvasConfig'

// `textOptions` are what <Tldraw> supplies for rich text; shapes with labels are measured through them.
export function createTestEditor(
  options: Partial<TldrawOptions> = {},
  textOptions?: TLEditorOptions['textOptions'],
): Editor {
  // WebKit gives the app empty web storage on every launch; tldraw keeps its default
  // user id there, so each test editor starts like a fresh launch.
  localStorage.clear()
  const shapeUtils = [...defaultShapeUtils, ...customShapeUtils]
  const store = createTLStore({ shapeUtils, bindingUtils: defaultBindingUtils, users: userStore })
  const container = document.createElement('div')
  document.body.appendChild(container)
  return new Editor({
    store,
    shapeUtils,
    bindingUtils: defaultBindingUtils,
    tools: [...defaultTools, ...defaultShapeTools],
    getContainer: () => container,
    initialState: 'select',
    options,
    textOptions,
  })
}
