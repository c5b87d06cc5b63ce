#pragma once

// What the application reads of a video file's first video track, through FFmpeg.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace tamsel::workspace {

struct VideoTrackInfo {
    double frameRate = 0;        // nominal frames per second of the first video track
    double durationSeconds = 0;  // of the whole file
    double naturalWidth = 0;     // the coded picture size, before any display rotation
    double naturalHeight = 0;
    // The display transform (x', y') = (a·x + c·y, b·x + d·y) the file asks for (rotation, flip).
    double a = 1, b = 0, c = 0, d = 1;
};

struct MediaError {
    std::string description;
    std::string message() const { return description; }
};

// Nothing when the file has no video track; an error when it cannot be read as media at all.
[[nodiscard]] std::expected<std::optional<VideoTrackInfo>, MediaError> probeVideoFile(
    const std::filesystem::path& file);

}  // namespace tamsel::workspace
