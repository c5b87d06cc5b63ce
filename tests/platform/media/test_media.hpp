#pragma once
// Tiny media made at test time, so no binary fixture has to be kept in the repository.
#include <filesystem>
#include <string>

namespace tamsel::testing {

struct TestVideo {
    int width = 64;
    int height = 32;
    int frameCount = 10;
    int framesPerSecond = 10;
    // Display-matrix rotation as a recording device stores it (counterclockwise degrees); 0 = none.
    double displayRotationDegrees = 0;
    // "mpeg4" is always built in; "libx264" where the library has it.
    std::string encoder = "mpeg4";
    // Encoder bit rate in bits per second; 0 lets the encoder choose.
    long bitRate = 0;
    // Frames one key frame apart; 0 means one per second.
    int keyFrameInterval = 0;
    // A moving texture instead of two flat halves, for realistic decoding work.
    bool detailed = false;
};

// The luma of frame `index` in the left half of the picture; the right half is black, so the
// orientation of a decoded frame can be checked too.
int testVideoFrameLevel(int index);

// Writes an MP4 file; throws std::runtime_error with FFmpeg's text on failure.
void writeTestVideo(const std::filesystem::path& path, const TestVideo& spec);

}  // namespace tamsel::testing
