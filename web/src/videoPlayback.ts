// The web view plays video through the system's GStreamer, whose H.264 decoder comes in a package of
// its own that a machine may lack. The providers' videos are H.264, and without the decoder the
// editor keeps each of them hidden behind a spinner that never ends: the page asks its media
// engine once at start and, when it cannot play them, says why.

/** The providers' videos: H.264 (High profile) in MP4. */
export const PROVIDER_VIDEO_TYPE = 'video/mp4; codecs="avc1.640028"'

export const VIDEOS_CANNOT_PLAY: readonly [title: string, description: string] = [
  'Videos cannot play',
  'This system has no H.264 video decoder, so generated videos stay hidden on the canvas. ' +
    "Install GStreamer's FFmpeg plugins (the package gstreamer1.0-libav), then restart Tamsel.",
]

/** The notice to show when the media engine cannot play the providers' videos, or null. */
export function videoPlaybackNotice(
  engine: Pick<HTMLMediaElement, 'canPlayType'>,
): readonly [title: string, description: string] | null {
  return engine.canPlayType(PROVIDER_VIDEO_TYPE) === '' ? VIDEOS_CANNOT_PLAY : null
}
