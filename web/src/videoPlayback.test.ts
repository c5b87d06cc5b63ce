import { describe, expect, test } from 'vitest'
import { PROVIDER_VIDEO_TYPE, VIDEOS_CANNOT_PLAY, videoPlaybackNotice } from './videoPlayback'

describe('the start-up check of video playback', () => {
  test.each([
    { answer: '', notice: VIDEOS_CANNOT_PLAY },
    { answer: 'maybe', notice: null },
    { answer: 'probably', notice: null },
  ])('an engine answering "$answer" for H.264 gives $notice', ({ answer, notice }) => {
    const asked: string[] = []
    const engine = {
      canPlayType: (type: string) => {
        asked.push(type)
        return answer as CanPlayTypeResult
      },
    }
    expect(videoPlaybackNotice(engine)).toEqual(notice)
    expect(asked).toEqual([PROVIDER_VIDEO_TYPE])
  })
})
