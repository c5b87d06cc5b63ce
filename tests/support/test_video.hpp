#pragma once
// Tiny videos made at test time with FFmpeg's own encoders, so no binary fixture has to be kept in
// the repository. The container follows the file's extension: QuickTime for ".mov", WebM (VP8) for
// ".webm", MP4 otherwise.
#include <filesystem>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

namespace tamsel::testing {

struct TestVideo {
    int width = 64;
    int height = 48;
    int frameCount = 30;
    AVRational frameRate{30, 1};
    // Display-matrix rotation as a recording device stores it (counterclockwise degrees); 0 = none.
    int displayRotationDegrees = 0;
    // FFmpeg encoder name; empty picks MPEG-4 Part 2 (VP8 for WebM), which FFmpeg always has.
    // "libx264" where the library has it.
    std::string encoder;
    // Encoder bit rate in bits per second; 0 lets the encoder choose.
    long bitRate = 0;
    // Frames one key frame apart; 0 means about one per second.
    int keyFrameInterval = 0;
    // A moving texture instead of two flat halves, for realistic decoding work.
    bool detailed = false;
    // A steady tone as a second stream, as the providers' videos carry sound: AAC, or Opus in WebM.
    bool sound = false;
};

// The luma of frame `index` in the left half of the picture; the right half is black, so the
// orientation of a decoded frame can be checked too.
int testVideoFrameLevel(int index);

// Writes the video; throws std::runtime_error with FFmpeg's text on failure.
void writeTestVideo(const std::filesystem::path& path, const TestVideo& spec = {});

}  // namespace tamsel::testing
