import { createRoot } from 'react-dom/client'
import 'tldraw/tldraw.css'
import { App } from './App'
import { installBridge } from './bridge'
import './index.css'

// Before the first render, so a native call that arrives while the editor is still
// mounting gets "Error: Editor not ready" instead of calling an undefined function.
installBridge()

createRoot(document.getElementById('root')!).render(<App />)
