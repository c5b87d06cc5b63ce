#pragma once

// The chunk records of a replay recording's camera and shape-motion logs, and the tunables their
// recorders run with. A chunk holds one quantized starting point and the later samples as 32-bit
// deltas; "anchors" tie samples to sequence numbers of the change logs (written "at_seq").
// Integers keep their widths on reading; a missing or null "anchors" is no anchors, and no anchors
// are written as no member at all.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "replay/change_entries.hpp"

namespace tamsel::replay {

struct CanvasReplayCamera {
    double x = 0;
    double y = 0;
    double z = 1;

    [[nodiscard]] static std::expected<CanvasReplayCamera, platform::JsonError> fromJson(
        const platform::JsonValue& value);
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const CanvasReplayCamera&, const CanvasReplayCamera&) = default;
};

// A sample's place within a chunk and the change-log sequence number it goes with.
struct ChunkAnchor {
    std::int32_t i = 0;
    std::int64_t atSeq = 0;

    [[nodiscard]] static std::expected<ChunkAnchor, platform::JsonError> fromJson(const platform::JsonValue& value);
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const ChunkAnchor&, const ChunkAnchor&) = default;
};

struct CameraChunkV1 {
    using Anchor = ChunkAnchor;

    std::string type;
    std::int64_t v = 0;
    std::string sid;
    CanvasEventOrigin origin = CanvasEventOrigin::unknown;
    std::int64_t t0 = 0;
    std::int32_t z0q = 0;
    std::int32_t x0q = 0;
    std::int32_t y0q = 0;
    std::vector<std::int32_t> dt;
    std::vector<std::int32_t> dx;
    std::vector<std::int32_t> dy;
    std::vector<std::int32_t> dz;
    std::optional<std::vector<Anchor>> anchors;

    [[nodiscard]] static std::expected<CameraChunkV1, platform::JsonError> fromJson(const platform::JsonValue& value);
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const CameraChunkV1&, const CameraChunkV1&) = default;
};

struct CameraTunables {
    std::int64_t minDtMs = 16;
    std::int32_t panThresholdPx = 1;
    std::int32_t dzThreshold = 1;
    std::int64_t maxChunkMs = 5000;
    std::int64_t maxSamples = 300;

    [[nodiscard]] static std::expected<CameraTunables, platform::JsonError> fromJson(const platform::JsonValue& value);
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const CameraTunables&, const CameraTunables&) = default;
};

struct ShapeMotionChunkV1 {
    using Anchor = ChunkAnchor;

    struct Track {
        std::string shapeId;
        std::int32_t x0q = 0;
        std::int32_t y0q = 0;
        std::int32_t r0q = 0;
        std::int32_t w0q = 0;
        std::int32_t h0q = 0;
        std::vector<std::int32_t> dx;
        std::vector<std::int32_t> dy;
        std::vector<std::int32_t> dr;
        std::vector<std::int32_t> dw;
        std::vector<std::int32_t> dh;

        [[nodiscard]] static std::expected<Track, platform::JsonError> fromJson(const platform::JsonValue& value);
        nlohmann::ordered_json toJson() const;

        friend bool operator==(const Track&, const Track&) = default;
    };

    std::string type;
    std::int64_t v = 0;
    std::string sid;
    CanvasEventOrigin origin = CanvasEventOrigin::unknown;
    std::int64_t t0 = 0;
    std::vector<std::int32_t> dt;
    std::int64_t sampleCount = 0;
    std::vector<Track> tracks;
    std::optional<std::vector<Anchor>> anchors;

    [[nodiscard]] static std::expected<ShapeMotionChunkV1, platform::JsonError> fromJson(
        const platform::JsonValue& value);
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const ShapeMotionChunkV1&, const ShapeMotionChunkV1&) = default;
};

struct ShapeMotionTunables {
    std::int64_t minDtMs = 16;
    double posThresholdPx = 0.5;
    double rotThresholdRad = 0.001;
    double sizeThresholdPx = 0.5;
    std::int64_t maxChunkMs = 5000;
    std::int64_t maxSamples = 300;
    std::int64_t gestureEndSilenceMs = 250;
    double quantizationScale = 10;
    double rotationScale = 1000;

    [[nodiscard]] static std::expected<ShapeMotionTunables, platform::JsonError> fromJson(
        const platform::JsonValue& value);
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const ShapeMotionTunables&, const ShapeMotionTunables&) = default;
};

}  // namespace tamsel::replay
