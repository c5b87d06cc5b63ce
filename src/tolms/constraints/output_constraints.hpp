#pragma once

// What a model can produce: alternative combinations of output elements (one text, a number of
// images, one video, …), each element with the limits of its kind. Plain values; the catalogue
// builds them once per model, the adapters and the output writer ask which kinds can come out.
//
// JSON: records are objects keyed by field name, absent fields left out; an element is an object
// with exactly one member named after its case, holding {"_0": record} (singular) or
// {"_0": [lower, upper], "_1": record} (plural).

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <set>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "platform/json_record.hpp"
#include "tolms/constraints/input_constraints.hpp"
#include "tolms/core/media.hpp"

namespace tolms {

struct TextOutputConstraints {
    std::optional<std::int64_t> maxTokens;
    std::optional<std::int64_t> maxBytes;

    static const TextOutputConstraints& none();
    static const TextOutputConstraints& unlimited() { return none(); }

    friend bool operator==(const TextOutputConstraints&, const TextOutputConstraints&) = default;
};

constexpr auto jsonFields(std::type_identity<TextOutputConstraints>) {
    using Record = TextOutputConstraints;
    using tamsel::platform::field;
    return std::tuple{field("maxTokens", &Record::maxTokens), field("maxBytes", &Record::maxBytes)};
}

struct ImageOutputConstraints {
    std::optional<std::set<ImageFormat>> formats;
    std::optional<std::vector<Resolution>> resolutions;
    std::optional<std::unordered_set<AspectRatio>> aspectRatios;

    static const ImageOutputConstraints& none();

    friend bool operator==(const ImageOutputConstraints&, const ImageOutputConstraints&) = default;
};

constexpr auto jsonFields(std::type_identity<ImageOutputConstraints>) {
    using Record = ImageOutputConstraints;
    using tamsel::platform::field;
    return std::tuple{field("formats", &Record::formats), field("resolutions", &Record::resolutions),
                      field("aspectRatios", &Record::aspectRatios)};
}

struct VideoOutputConstraints {
    std::optional<std::set<VideoFormat>> formats;
    // In the model's order of preference; the first is the default.
    std::optional<std::vector<Resolution>> resolutions;
    std::optional<double> minDuration;  // seconds
    std::optional<double> maxDuration;
    std::optional<std::unordered_set<AspectRatio>> aspectRatios;

    static const VideoOutputConstraints& none();

    // The first listed resolution that reduces exactly to the ratio (compared as stored).
    std::optional<Resolution> resolution(const AspectRatio& ratio) const;
    // matchingResolution over the listed resolutions.
    std::optional<Resolution> bestResolution(const AspectRatio& ratio) const;
    std::optional<Resolution> defaultResolution() const;

    friend bool operator==(const VideoOutputConstraints&, const VideoOutputConstraints&) = default;
};

constexpr auto jsonFields(std::type_identity<VideoOutputConstraints>) {
    using Record = VideoOutputConstraints;
    using tamsel::platform::field;
    return std::tuple{field("formats", &Record::formats), field("resolutions", &Record::resolutions),
                      field("minDuration", &Record::minDuration), field("maxDuration", &Record::maxDuration),
                      field("aspectRatios", &Record::aspectRatios)};
}

struct AudioOutputConstraints {
    std::optional<std::set<AudioFormat>> formats;
    std::optional<double> minDuration;  // seconds
    std::optional<double> maxDuration;

    static const AudioOutputConstraints& none();

    friend bool operator==(const AudioOutputConstraints&, const AudioOutputConstraints&) = default;
};

constexpr auto jsonFields(std::type_identity<AudioOutputConstraints>) {
    using Record = AudioOutputConstraints;
    using tamsel::platform::field;
    return std::tuple{field("formats", &Record::formats), field("minDuration", &Record::minDuration),
                      field("maxDuration", &Record::maxDuration)};
}

// The resolution of `resolutions` for a width:height ratio: the first entry that reduces exactly
// to it; failing that, for a landscape ratio the first landscape entry, for a portrait ratio the
// first portrait entry (nothing when there is none), for a square ratio the first square entry or
// else the first entry. Ties go to list order. Nothing for an absent list.
std::optional<Resolution> matchingResolution(std::int64_t width, std::int64_t height,
                                             const std::optional<std::vector<Resolution>>& resolutions);

class OutputElement {
public:
    enum class Case { text, texts, image, images, video, videos, audio, audios };

    static OutputElement text(TextOutputConstraints constraints = TextOutputConstraints::none());
    static OutputElement texts(CountRange range, TextOutputConstraints constraints = TextOutputConstraints::none());
    static OutputElement image(ImageOutputConstraints constraints = ImageOutputConstraints::none());
    static OutputElement images(CountRange range, ImageOutputConstraints constraints = ImageOutputConstraints::none());
    static OutputElement video(VideoOutputConstraints constraints = VideoOutputConstraints::none());
    static OutputElement videos(CountRange range, VideoOutputConstraints constraints = VideoOutputConstraints::none());
    static OutputElement audio(AudioOutputConstraints constraints = AudioOutputConstraints::none());
    static OutputElement audios(CountRange range, AudioOutputConstraints constraints = AudioOutputConstraints::none());

    Case elementCase() const { return case_; }
    bool isPlural() const;
    bool isText() const { return textConstraints() != nullptr; }
    bool isImage() const { return imageConstraints() != nullptr; }
    bool isVideo() const { return videoConstraints() != nullptr; }
    bool isAudio() const { return audioConstraints() != nullptr; }
    // The count range of a plural case; nothing for a singular one.
    std::optional<CountRange> count() const;

    // The limits of the element's kind; null for the other kinds.
    const TextOutputConstraints* textConstraints() const { return std::get_if<TextOutputConstraints>(&limits_); }
    const ImageOutputConstraints* imageConstraints() const { return std::get_if<ImageOutputConstraints>(&limits_); }
    const VideoOutputConstraints* videoConstraints() const { return std::get_if<VideoOutputConstraints>(&limits_); }
    const AudioOutputConstraints* audioConstraints() const { return std::get_if<AudioOutputConstraints>(&limits_); }

    // A one-key object named after the case (record_fields.hpp).
    friend nlohmann::ordered_json jsonForm(const OutputElement& element);
    [[nodiscard]] static std::expected<OutputElement, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);

    friend bool operator==(const OutputElement&, const OutputElement&) = default;

private:
    using Limits =
        std::variant<TextOutputConstraints, ImageOutputConstraints, VideoOutputConstraints, AudioOutputConstraints>;
    OutputElement(Case elementCase, CountRange range, Limits limits)
        : case_(elementCase), range_(range), limits_(std::move(limits)) {}

    Case case_;
    CountRange range_;  // plural cases only
    Limits limits_;
};

struct OutputConstraint {
    std::vector<OutputElement> elements;

    OutputConstraint() = default;
    OutputConstraint(std::vector<OutputElement> list) : elements(std::move(list)) {}  // NOLINT
    OutputConstraint(std::initializer_list<OutputElement> list) : elements(list) {}

    friend bool operator==(const OutputConstraint&, const OutputConstraint&) = default;
};

constexpr auto jsonFields(std::type_identity<OutputConstraint>) {
    using Record = OutputConstraint;
    using tamsel::platform::field;
    return std::tuple{field("elements", &Record::elements)};
}

struct OutputConstraints {
    std::vector<OutputConstraint> constraints;

    OutputConstraints() = default;
    // One alternative per inner list, in order.
    OutputConstraints(std::vector<std::vector<OutputElement>> alternatives);  // NOLINT
    OutputConstraints(std::initializer_list<std::vector<OutputElement>> alternatives);

    // Whether some element of some alternative is of the kind; count ranges are not consulted.
    bool canOutputText() const;
    bool canOutputImage() const;
    bool canOutputVideo() const;
    bool canOutputAudio() const;

    // Every element, alternative by alternative, in order.
    std::vector<const OutputElement*> allElements() const;

    friend bool operator==(const OutputConstraints&, const OutputConstraints&) = default;
};

constexpr auto jsonFields(std::type_identity<OutputConstraints>) {
    using Record = OutputConstraints;
    using tamsel::platform::field;
    return std::tuple{field("constraints", &Record::constraints)};
}

}  // namespace tolms
