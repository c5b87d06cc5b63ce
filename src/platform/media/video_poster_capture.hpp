#pragma once
// The canvas shows a still image for every video shape. When the page asks for the frame at a
// given time of a video in the workspace's assets folder, the service decodes that frame and
// writes it next to the video as "<name>_poster.jpg". Requests may come from many threads at once:
// a request for a video whose capture is still running is dropped, and so is one for (nearly) the
// time already captured for that video.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <vips/vips8>

#include "platform/logger.hpp"

namespace tamsel::platform {

// How long one frame capture may take in total (opening, seeking, reading and decoding) before
// it is abandoned; a stalled network mount or a pathological file must not hold a worker forever.
inline constexpr std::chrono::seconds kPosterCaptureDeadline{30};
// How far after the requested time the captured frame may lie.
inline constexpr double kPosterToleranceAfterSeconds = 0.5;

// The frame shown at `timeSeconds`, or failing that the first frame within the tolerance after
// it, never an earlier one; turned upright by the stream's display matrix, at the stored size.
// The error is a readable description.
[[nodiscard]] std::expected<vips::VImage, std::string> decodeVideoFrame(
    const std::filesystem::path& video, double timeSeconds,
    std::chrono::steady_clock::duration deadline = kPosterCaptureDeadline);

class VideoPosterCaptureService {
public:
    using FrameDecoder = std::function<std::expected<vips::VImage, std::string>(const std::filesystem::path&, double)>;

    static constexpr double kCaptureTimeThresholdSeconds = 0.033;

    // `decoder` defaults to decodeVideoFrame.
    explicit VideoPosterCaptureService(std::filesystem::path assetsDirectory, FrameDecoder decoder = {});

    // Blocking; call it from a worker thread. True only when a poster file was written for this
    // request. The file name comes from the page: only a plain name directly inside the assets
    // folder is accepted.
    bool capturePosterFrame(std::string_view videoFilename, double timeSeconds);

    // "clip.final.mp4" → "clip.final_poster.jpg"; a name without extension keeps the whole name.
    static std::string posterFilename(std::string_view videoFilename);

    const std::filesystem::path& assetsDirectory() const { return assetsDirectory_; }

private:
    std::filesystem::path assetsDirectory_;
    FrameDecoder decoder_;
    Logger logger_;
    std::mutex mutex_;
    std::set<std::string, std::less<>> inFlightCaptures_;
    std::map<std::string, double, std::less<>> lastCaptureTimeByVideo_;
};

}  // namespace tamsel::platform
