#pragma once

// What one input slot of a model accepts, per media kind. Plain immutable values built as constant
// data by the model catalogue; validation reads the text limits and the format sets, the pipeline
// reads `matchOutputResolution`, and the pixel bounds, durations and media byte limits only
// describe the model.
//
// JSON: one object per record, keys = field names in declaration order, absent optionals left out
// (never null); on reading, a missing key or null is absent, unknown keys are ignored, a format
// set is an array of raw values whose order and repeats do not matter, and an unknown format name
// fails.

#include <cstdint>
#include <optional>
#include <set>
#include <tuple>
#include <type_traits>

#include "platform/json_record.hpp"
#include "tolms/core/media.hpp"

namespace tolms {

struct TextConstraints {
    std::optional<std::int64_t> maxTokens;
    std::optional<std::int64_t> maxBytes;

    static const TextConstraints& none();

    friend bool operator==(const TextConstraints&, const TextConstraints&) = default;
};

constexpr auto jsonFields(std::type_identity<TextConstraints>) {
    using Record = TextConstraints;
    using tamsel::platform::field;
    return std::tuple{field("maxTokens", &Record::maxTokens), field("maxBytes", &Record::maxBytes)};
}

struct ImageConstraints {
    static constexpr std::int64_t defaultMinDimension = 256;
    static constexpr std::int64_t defaultMaxDimension = 7680;

    std::optional<std::set<ImageFormat>> formats;  // absent: any format; empty: none
    std::int64_t minWidth = defaultMinDimension;
    std::int64_t maxWidth = defaultMaxDimension;
    std::int64_t minHeight = defaultMinDimension;
    std::int64_t maxHeight = defaultMaxDimension;
    std::optional<std::int64_t> maxBytes;
    bool matchOutputResolution = false;

    static const ImageConstraints& none();

    friend bool operator==(const ImageConstraints&, const ImageConstraints&) = default;
};

// The four pixel bounds and "matchOutputResolution" are required.
constexpr auto jsonFields(std::type_identity<ImageConstraints>) {
    using Record = ImageConstraints;
    using tamsel::platform::field;
    return std::tuple{field("formats", &Record::formats),
                      field("minWidth", &Record::minWidth),
                      field("maxWidth", &Record::maxWidth),
                      field("minHeight", &Record::minHeight),
                      field("maxHeight", &Record::maxHeight),
                      field("maxBytes", &Record::maxBytes),
                      field("matchOutputResolution", &Record::matchOutputResolution)};
}

struct VideoConstraints {
    std::optional<std::set<VideoFormat>> formats;
    std::optional<std::int64_t> minWidth;
    std::optional<std::int64_t> maxWidth;
    std::optional<std::int64_t> minHeight;
    std::optional<std::int64_t> maxHeight;
    std::optional<double> minDuration;  // seconds
    std::optional<double> maxDuration;
    std::optional<std::int64_t> maxBytes;

    static const VideoConstraints& none();

    friend bool operator==(const VideoConstraints&, const VideoConstraints&) = default;
};

constexpr auto jsonFields(std::type_identity<VideoConstraints>) {
    using Record = VideoConstraints;
    using tamsel::platform::field;
    return std::tuple{field("formats", &Record::formats),         field("minWidth", &Record::minWidth),
                      field("maxWidth", &Record::maxWidth),       field("minHeight", &Record::minHeight),
                      field("maxHeight", &Record::maxHeight),     field("minDuration", &Record::minDuration),
                      field("maxDuration", &Record::maxDuration), field("maxBytes", &Record::maxBytes)};
}

struct AudioConstraints {
    std::optional<std::set<AudioFormat>> formats;
    std::optional<double> minDuration;  // seconds
    std::optional<double> maxDuration;
    std::optional<std::int64_t> maxBytes;

    static const AudioConstraints& none();

    friend bool operator==(const AudioConstraints&, const AudioConstraints&) = default;
};

constexpr auto jsonFields(std::type_identity<AudioConstraints>) {
    using Record = AudioConstraints;
    using tamsel::platform::field;
    return std::tuple{field("formats", &Record::formats), field("minDuration", &Record::minDuration),
                      field("maxDuration", &Record::maxDuration), field("maxBytes", &Record::maxBytes)};
}

}  // namespace tolms
