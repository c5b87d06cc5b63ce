#pragma once

// A folder export can describe what it wrote as one sequence for video editors: every written file
// becomes a clip on one video track, back to back from frame 0, in the Final Cut Pro 7 XML
// interchange format ("xmeml", version 5).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/tolm.hpp"

namespace tamsel::workspace {

struct TimelineConfig {
    std::string name = "Kivoden Export";
    std::int64_t timebase = 30;
    bool ntsc = false;
    std::int64_t width = 1920;
    std::int64_t height = 1080;
    double imageDurationSeconds = 5.0;
    friend bool operator==(const TimelineConfig&, const TimelineConfig&) = default;
};

struct TimelineClip {
    enum class MediaType { video, image };

    std::string id;
    std::string filename;
    std::filesystem::path fileURL;
    MediaType mediaType = MediaType::image;
    std::int64_t durationFrames = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    friend bool operator==(const TimelineClip&, const TimelineClip&) = default;
};

struct TimelineMediaProbe {
    double frameRate = 0;
    double durationSeconds = 0;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
};

// Nothing when the file has no video track (or cannot be read as media).
std::optional<TimelineMediaProbe> probeTimelineClip(const std::filesystem::path& file);

// The video's length in whole frames at `timebase`; nothing without a video track or a usable
// duration.
std::optional<std::int64_t> videoDurationFrames(const std::filesystem::path& file, std::int64_t timebase);

// `files` holds, for each item, the file written for it or nothing.
TimelineConfig makeTimelineConfig(const std::vector<records::Tolm>& tolms,
                                  const std::vector<std::optional<std::filesystem::path>>& files);
std::vector<TimelineClip> makeTimelineClips(const std::vector<records::Tolm>& tolms,
                                            const std::vector<std::optional<std::filesystem::path>>& files,
                                            const TimelineConfig& config);
TimelineClip makeTimelineClip(std::size_t position, const records::Tolm& tolm, const std::filesystem::path& file,
                              const TimelineConfig& config);

// Each clip's pathurl is the absolute, percent-encoded file URL of its file, so that an editor finds
// the media wherever the document is opened from.
std::string writeTimelineXML(const std::vector<TimelineClip>& clips, const TimelineConfig& config);

// One clipitem element; `start` is read and advanced by the clip's length.
std::string makeTimelineClipItem(std::size_t index, const TimelineClip& clip, std::int64_t& start,
                                 const TimelineConfig& config);

std::string xmlEscaped(std::string_view text);

}  // namespace tamsel::workspace
