import {
  BaseBoxShapeUtil,
  HTMLContainer,
  T,
  createShapePropsMigrationIds,
  createShapePropsMigrationSequence,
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
      /** How long the job has run, as the native side words it ("38.4s", "2m 5s"). */
      elapsedTime: string
    }
  }
}

export type PlaceholderShape = TLShape<typeof PLACEHOLDER_TYPE>

const CORNER_RADIUS = 12

/** The native side's wording of a duration: "12.3s" below a minute, "2m 5s" from then on. */
export function formatElapsedTime(seconds: number): string {
  if (!Number.isFinite(seconds)) return '0.0s'
  if (seconds < 60) return `${seconds.toFixed(1)}s`
  const whole = Math.trunc(seconds)
  return `${Math.trunc(whole / 60)}m ${whole % 60}s`
}

const versions = createShapePropsMigrationIds(PLACEHOLDER_TYPE, {
  ElapsedTimeAsText: 1,
})

// Documents saved before the elapsed time became text hold it as seconds. Collection files
// that other writers made under the same unversioned schema already hold text, so both
// forms have to survive this step.
const placeholderMigrations = createShapePropsMigrationSequence({
  sequence: [
    {
      id: versions.ElapsedTimeAsText,
      up: (props) => {
        const elapsed: unknown = props.elapsedTime
        if (typeof elapsed === 'number') props.elapsedTime = formatElapsedTime(elapsed)
      },
    },
  ],
})

/** Stands on the canvas where a generated image or video will appear. */
export class PlaceholderShapeUtil extends BaseBoxShapeUtil<PlaceholderShape> {
  static override type = PLACEHOLDER_TYPE
  static override migrations = placeholderMigrations
  static override props: RecordProps<PlaceholderShape> = {
    w: T.number,
    h: T.number,
    interactionId: T.string,
    statusMessage: T.string,
    isError: T.boolean,
    isRetryable: T.boolean,
    provider: T.string,
    elapsedTime: T.string,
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
      elapsedTime: '',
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
        <div style={{ opacity: 0.75 }}>{[provider, elapsedTime].filter(Boolean).join(' · ')}</div>
      </HTMLContainer>
    )
  }

  override getIndicatorPath(shape: PlaceholderShape): TLIndicatorPath {
    const path = new Path2D()
    path.roundRect(0, 0, shape.props.w, shape.props.h, CORNER_RADIUS)
    return path
  }
}
