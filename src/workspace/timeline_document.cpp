#include "workspace/timeline_document.hpp"

#include <cmath>

#include <fmt/format.h>

#include "records/tolm_meta.hpp"
#include "workspace/url_text.hpp"
#include "workspace/video_probe.hpp"

namespace tamsel::workspace {
namespace fs = std::filesystem;
using records::Tolm;

namespace {

// Frame counts and sizes beyond this are no real media; they would overflow on the way to integers.
constexpr double kLargestCount = 1e12;

std::optional<std::int64_t> roundedCount(double value) {
    if (!std::isfinite(value) || std::fabs(value) > kLargestCount) return std::nullopt;
    return static_cast<std::int64_t>(std::llround(value));
}

std::optional<std::int64_t> truncatedCount(double value) {
    if (!std::isfinite(value) || std::fabs(value) > kLargestCount) return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(value));
}

const char* boolText(bool value) {
    return value ? "TRUE" : "FALSE";
}

// Only a rate that really is one of the NTSC rates counts: within 0.1 of 24000/1001, 30000/1001 or
// 60000/1001 and nearer to it than to the whole rate, so 24, 30 and 60 stay whole rates.
bool isNtscRate(double fps) {
    for (const double whole : {24.0, 30.0, 60.0}) {
        const double ntsc = whole * 1000.0 / 1001.0;
        if (std::fabs(fps - ntsc) < 0.1 && std::fabs(fps - ntsc) < std::fabs(fps - whole)) return true;
    }
    return false;
}

}  // namespace

std::optional<TimelineMediaProbe> probeTimelineClip(const fs::path& file) {
    const auto probed = probeVideoFile(file);
    if (!probed || !probed->has_value()) return std::nullopt;
    const auto& track = **probed;
    TimelineMediaProbe probe;
    probe.frameRate = static_cast<double>(static_cast<float>(track.frameRate));
    probe.durationSeconds = track.durationSeconds;
    const auto width = roundedCount(std::fabs(track.naturalWidth * track.a) + std::fabs(track.naturalHeight * track.c));
    const auto height =
        roundedCount(std::fabs(track.naturalWidth * track.b) + std::fabs(track.naturalHeight * track.d));
    if (width && *width >= 1) probe.width = width;
    if (height && *height >= 1) probe.height = height;
    return probe;
}

std::optional<std::int64_t> videoDurationFrames(const fs::path& file, std::int64_t timebase) {
    const auto probe = probeTimelineClip(file);
    if (!probe || !(probe->durationSeconds > 0)) return std::nullopt;
    return truncatedCount(probe->durationSeconds * static_cast<double>(timebase));
}

TimelineConfig makeTimelineConfig(const std::vector<Tolm>& tolms, const std::vector<std::optional<fs::path>>& files) {
    TimelineConfig config;
    for (std::size_t i = 0; i < tolms.size() && i < files.size(); ++i) {
        if (tolms[i].kind != Tolm::Kind::video || !files[i]) continue;
        const auto probe = probeTimelineClip(*files[i]);
        // A file without a usable frame rate decides nothing.
        if (!probe || !std::isfinite(probe->frameRate) || probe->frameRate < 1 || probe->frameRate > 1000) continue;
        const double fps = probe->frameRate;
        config.ntsc = isNtscRate(fps);
        config.timebase = *roundedCount(config.ntsc ? fps * 1001.0 / 1000.0 : fps);
        if (probe->width && probe->height) {
            config.width = *probe->width;
            config.height = *probe->height;
        }
        break;
    }
    for (const auto& tolm : tolms) {
        if (tolm.kind != Tolm::Kind::video && tolm.kind != Tolm::Kind::image) continue;
        const auto width = records::metaKey::pixelWidth(tolm.meta);
        const auto height = records::metaKey::pixelHeight(tolm.meta);
        if (width && height && *width >= 1 && *height >= 1) {
            config.width = *width;
            config.height = *height;
        }
        break;
    }
    return config;
}

TimelineClip makeTimelineClip(std::size_t position, const Tolm& tolm, const fs::path& file,
                              const TimelineConfig& config) {
    TimelineClip clip;
    if (tolm.kind == Tolm::Kind::video) {
        clip.mediaType = TimelineClip::MediaType::video;
        clip.durationFrames = videoDurationFrames(file, config.timebase).value_or(config.timebase * 10);
    } else {
        clip.mediaType = TimelineClip::MediaType::image;
        clip.durationFrames =
            truncatedCount(config.imageDurationSeconds * static_cast<double>(config.timebase)).value_or(0);
    }
    clip.width = records::metaKey::pixelWidth(tolm.meta).value_or(config.width);
    clip.height = records::metaKey::pixelHeight(tolm.meta).value_or(config.height);
    clip.id = fmt::format("clip{}", position + 1);
    clip.filename = file.filename().string();
    clip.fileURL = file;
    return clip;
}

std::vector<TimelineClip> makeTimelineClips(const std::vector<Tolm>& tolms,
                                            const std::vector<std::optional<fs::path>>& files,
                                            const TimelineConfig& config) {
    std::vector<TimelineClip> clips;
    for (std::size_t i = 0; i < tolms.size() && i < files.size(); ++i) {
        if (files[i]) clips.push_back(makeTimelineClip(clips.size(), tolms[i], *files[i], config));
    }
    return clips;
}

std::string xmlEscaped(std::string_view text) {
    return markupEscaped(text, "&apos;");
}

namespace {

class Lines {
public:
    void line(int level, std::string_view text) {
        if (!text_.empty()) text_ += '\n';
        text_.append(static_cast<std::size_t>(level) * 2, ' ');
        text_ += text;
    }
    template <class T>
    void element(int level, std::string_view name, const T& content) {
        line(level, fmt::format("<{0}>{1}</{0}>", name, content));
    }
    void rate(int level, const TimelineConfig& config) {
        line(level, "<rate>");
        element(level + 1, "timebase", config.timebase);
        element(level + 1, "ntsc", boolText(config.ntsc));
        line(level, "</rate>");
    }
    std::string& text() { return text_; }

private:
    std::string text_;
};

}  // namespace

std::string makeTimelineClipItem(std::size_t index, const TimelineClip& clip, std::int64_t& start,
                                 const TimelineConfig& config) {
    const auto n = index + 1;
    const auto end = start + clip.durationFrames;
    const auto name = xmlEscaped(clip.filename);
    Lines xml;
    xml.line(5, fmt::format("<clipitem id=\"clipitem-{}\">", n));
    xml.element(6, "name", name);
    xml.element(6, "duration", clip.durationFrames);
    xml.rate(6, config);
    xml.element(6, "start", start);
    xml.element(6, "end", end);
    xml.element(6, "in", 0);
    xml.element(6, "out", clip.durationFrames);
    xml.line(6, fmt::format("<file id=\"file-{}\">", n));
    xml.element(7, "name", name);
    xml.element(7, "pathurl", xmlEscaped(fileURL(fs::absolute(clip.fileURL))));
    xml.element(7, "duration", clip.durationFrames);
    xml.rate(7, config);
    xml.line(7, "<media>");
    xml.line(8, "<video>");
    xml.line(9, "<samplecharacteristics>");
    xml.element(10, "width", clip.width);
    xml.element(10, "height", clip.height);
    xml.line(9, "</samplecharacteristics>");
    xml.line(8, "</video>");
    xml.line(7, "</media>");
    xml.line(6, "</file>");
    xml.line(5, "</clipitem>");
    start = end;
    return std::move(xml.text());
}

std::string writeTimelineXML(const std::vector<TimelineClip>& clips, const TimelineConfig& config) {
    std::int64_t total = 0;
    for (const auto& clip : clips) total += clip.durationFrames;
    Lines xml;
    xml.line(0, R"(<?xml version="1.0" encoding="UTF-8"?>)");
    xml.line(0, "<!DOCTYPE xmeml>");
    xml.line(0, R"(<xmeml version="5">)");
    xml.line(1, R"(<sequence id="sequence-1">)");
    xml.element(2, "name", xmlEscaped(config.name));
    xml.element(2, "duration", total);
    xml.rate(2, config);
    xml.line(2, "<timecode>");
    xml.rate(3, config);
    xml.element(3, "string", "00:00:00:00");
    xml.element(3, "frame", 0);
    xml.element(3, "displayformat", "NDF");
    xml.line(2, "</timecode>");
    xml.element(2, "in", -1);
    xml.element(2, "out", -1);
    xml.line(2, "<media>");
    xml.line(3, "<video>");
    xml.line(4, "<format>");
    xml.line(5, "<samplecharacteristics>");
    xml.element(6, "width", config.width);
    xml.element(6, "height", config.height);
    xml.element(6, "pixelaspectratio", "square");
    xml.rate(6, config);
    xml.line(5, "</samplecharacteristics>");
    xml.line(4, "</format>");
    xml.line(4, "<track>");
    if (clips.empty()) {
        xml.text() += '\n';
    }
    std::int64_t start = 0;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        xml.text() += '\n';
        xml.text() += makeTimelineClipItem(i, clips[i], start, config);
    }
    xml.element(5, "enabled", "TRUE");
    xml.element(5, "locked", "FALSE");
    xml.line(4, "</track>");
    xml.line(3, "</video>");
    xml.line(2, "</media>");
    xml.line(1, "</sequence>");
    xml.line(0, "</xmeml>");
    return std::move(xml.text());
}

}  // namespace tamsel::workspace
