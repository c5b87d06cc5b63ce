/*
 * Reads pipeline inputs and sums up bundles of them. The accessors ask the input's variant for the
 * cases they serve and return nothing for the rest, and imageStrings builds on them to turn a
 * mixed list into image strings. description() names a single input, while summary() counts what a
 * bundle holds.
 */
#include "tolms/core/pipeline_input.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/base64.hpp"
#include "platform/data_url.hpp"

namespace tolms {

std::optional<ImageFormat> PipelineInput::imageFormat() const {
    if (const auto* data = as<ImageData>()) {
        return data->format;
    }
    return std::nullopt;
}

std::optional<VideoFormat> PipelineInput::videoFormat() const {
    if (const auto* data = as<VideoData>()) {
        return data->format;
    }
    return std::nullopt;
}

std::optional<AudioFormat> PipelineInput::audioFormat() const {
    if (const auto* data = as<AudioData>()) {
        return data->format;
    }
    return std::nullopt;
}

// Asks for the image case only; imageString relies on this to return nothing for video and audio
// addresses.
std::optional<std::string> PipelineInput::urlString() const {
    if (const auto* url = as<ImageURL>()) {
        return url->url.absoluteString();
    }
    return std::nullopt;
}

std::optional<std::string> PipelineInput::imageString() const {
    if (const auto* data = as<ImageData>()) {
        // The MIME type comes from the declared format, so a wrongly declared format ends up in
        // the data URL.
        return tamsel::platform::makeDataURL(data->format.mimeType(), data->data);
    }
    return urlString();
}

namespace {

// An input's case name with its payload, as error messages name it.
struct Describe {
    std::string operator()(const PipelineInput::Text& c) const { return "text(" + c.text + ")"; }
    // One template serves image, video and audio: the medium's word supplies the prefix, so a
    // video gives "videoData(…)".
    template <class Format>
    std::string operator()(const MediaData<Format>& c) const {
        return fmt::format("{}Data({} bytes, {})", medium<Format>.word, c.data.size(), rawValue(c.format));
    }
    template <class Format>
    std::string operator()(const MediaURL<Format>& c) const {
        return fmt::format("{}URL({})", medium<Format>.word, c.url.absoluteString());
    }
};

}  // namespace

std::string PipelineInput::description() const {
    return std::visit(Describe{}, value_);
}

// Inputs without an image string are skipped, so positions can shift: a text followed by an image
// URL gives one string, at index 0.
std::optional<std::vector<std::string>> imageStrings(const std::vector<PipelineInput>& inputs) {
    std::vector<std::string> strings;
    for (const PipelineInput& input : inputs) {
        if (auto string = input.imageString()) {
            strings.push_back(std::move(*string));
        }
    }
    if (strings.empty()) {
        return std::nullopt;
    }
    return strings;
}

// NaN is caught before the clamp, which would pass it through because comparisons with NaN are
// false. Otherwise 1.7 becomes 1.0 and -0.2 becomes 0.0.
PositionedImageReference::PositionedImageReference(PipelineInput image, double position)
    : image_(std::move(image)), position_(std::isnan(position) ? 1.0 : std::clamp(position, 0.0, 1.0)) {}

// Counts entries, not their content: a bundle with one empty text is not empty. A new list has to
// be added here and in summary().
bool InputBundle::isEmpty() const {
    return texts.empty() && images.empty() && videos.empty() && audios.empty() && positionedImages.empty();
}

// No texts give an empty string, and so does a single empty text.
std::string InputBundle::concatenatedText() const {
    return fmt::format("{}", fmt::join(texts, "\n"));
}

std::string InputBundle::summary() const {
    struct Count {
        std::size_t count;
        const char* singular;
        const char* plural;
    };
    // The order of the rows is the order in the summary.
    const Count counts[] = {
        {texts.size(), "text", "texts"},
        {images.size(), "image", "images"},
        {positionedImages.size(), "positioned image", "positioned images"},
        {videos.size(), "video", "videos"},
        {audios.size(), "audio", "audios"},
    };
    std::vector<std::string> parts;
    for (const Count& c : counts) {
        if (c.count > 0) {
            // Only a count of exactly 1 takes the singular; zero never gets here.
            parts.push_back(fmt::format("{} {}", c.count, c.count == 1 ? c.singular : c.plural));
        }
    }
    // Joining no parts would give an empty string, so the empty bundle gets its own words.
    if (parts.empty()) {
        return "no inputs";
    }
    return fmt::format("{}", fmt::join(parts, ", "));
}

}  // namespace tolms
