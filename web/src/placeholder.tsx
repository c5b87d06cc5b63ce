import {
  BaseBoxShapeUtil,
  HTMLContainer,
  T,
  type RecordProps,
  type TLIndicatorPath,
  type TLShape,
} from 'tldraw'

export const PLACEHOLDER_TYPE = 'rovaz-placeholder'

declare module 'tldraw' {
  export interface TLGlobalShapePropsMap {
    [PLACEHOLDER_TYPE]: {
      w: number
      h: number
      /** Links the shape to the native generation job it stands in for. */
      interactionId: string
      statusMessage: string
      isError: boolean
      isRetryable: boolean
      provider: string
      /** Seconds since the job started. */
      elapsedTime: number
    }
  }
}

export type PlaceholderShape = TLShape<typeof PLACEHOLDER_TYPE>

const CORNER_RADIUS = 12

export function formatElapsed(seconds: number): string {
  return `${Math.max(0, Math.floor(seconds))} s`
}

/** Stands on the canvas where a generated image or video will appear. */
export class PlaceholderShapeUtil extends BaseBoxShapeUtil<PlaceholderShape> {
  static override type = PLACEHOLDER_TYPE
  static override props: RecordProps<PlaceholderShape> = {
    w: T.number,
    h: T.number,
    interactionId: T.string,
    statusMessage: T.string,
    isError: T.boolean,
    isRetryable: T.boolean,
    provider: T.string,
    elapsedTime: T.number,
  }

  override getDefaultProps(): PlaceholderShape['props'] {
    return {
      w: 320,
      h: 240,
      interactionId: '',
      statusMessage: '',
      isError: false,
      isRetryable: false,
      provider: '',
      elapsedTime: 0,
    }
  }

  override component(shape: PlaceholderShape) {
    const { w, h, statusMessage, provider, elapsedTime, isError } = shape.props
    return (
      <HTMLContainer
        style={{
          width: w,
          height: h,
          boxSizing: 'border-box',
          borderRadius: CORNER_RADIUS,
          border: `2px solid ${isError ? '#d93025' : '#9aa0a6'}`,
          background: isError ? 'rgba(217, 48, 37, 0.12)' : 'rgba(128, 134, 139, 0.10)',
          color: isError ? '#a50e0e' : 'var(--tl-color-text, #1d1d1d)',
          display: 'flex',
          flexDirection: 'column',
          alignItems: 'center',
          justifyContent: 'center',
          gap: 6,
          padding: 12,
          overflow: 'hidden',
          textAlign: 'center',
          fontFamily: 'var(--tl-font-sans, sans-serif)',
          fontSize: 14,
        }}
      >
        <div style={{ fontWeight: 600, overflowWrap: 'anywhere' }}>{statusMessage}</div>
        <div style={{ opacity: 0.75 }}>
          {provider ? `${provider} · ` : ''}
          {formatElapsed(elapsedTime)}
        </div>
      </HTMLContainer>
    )
  }

  override getIndicatorPath(shape: PlaceholderShape): TLIndicatorPath {
    const path = new Path2D()
    path.roundRect(0, 0, shape.props.w, shape.props.h, CORNER_RADIUS)
    return path
  }
}
