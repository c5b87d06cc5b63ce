#pragma once

// The record that ties one replay recording's files together: who recorded which collection
// when, the file and compression of every stream (with an optional uncompressed copy), the
// snapshot, and the quantization scales and recorder tunables the chunk streams were made with.
// Optional members are left out when absent and read as absent when missing or null.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "platform/uuid.hpp"
#include "replay/chunks.hpp"

namespace tamsel::replay {

struct CanvasReplaySessionInfo {
    struct CameraQuantization {
        double k = 0;
        double zk = 0;
        [[nodiscard]] static std::expected<CameraQuantization, platform::JsonError> fromJson(
            const platform::JsonValue& value);
        nlohmann::ordered_json toJson() const;
        friend bool operator==(const CameraQuantization&, const CameraQuantization&) = default;
    };

    struct ShapeMotionQuantization {
        double positionScale = 0;
        double rotationScale = 0;
        [[nodiscard]] static std::expected<ShapeMotionQuantization, platform::JsonError> fromJson(
            const platform::JsonValue& value);
        nlohmann::ordered_json toJson() const;
        friend bool operator==(const ShapeMotionQuantization&, const ShapeMotionQuantization&) = default;
    };

    std::int64_t formatVersion = 0;
    std::string collectionSlug;
    std::string clientId;
    platform::Uuid sessionId;
    std::string startedAt;
    std::string canvasEventsFile;
    std::string cameraChunksFile;
    std::optional<std::string> pageChangesFile;
    std::string canvasCompression;
    std::string cameraCompression;
    std::optional<std::string> pageChangesCompression;
    std::optional<std::string> canvasEventsPlainFile;
    std::optional<std::string> cameraChunksPlainFile;
    std::optional<std::string> pageChangesPlainFile;
    std::optional<std::string> snapshotFile;
    CameraQuantization cameraQuantization;
    CameraTunables cameraTunables;
    std::optional<std::string> shapeMotionFile;
    std::optional<std::string> shapeMotionCompression;
    std::optional<std::string> shapeMotionPlainFile;
    std::optional<ShapeMotionTunables> shapeMotionTunables;
    std::optional<ShapeMotionQuantization> shapeMotionQuantization;
    std::optional<std::string> selectionChangesFile;
    std::optional<std::string> selectionChangesCompression;
    std::optional<std::string> selectionChangesPlainFile;

    [[nodiscard]] static std::expected<CanvasReplaySessionInfo, platform::JsonError> fromJson(
        const platform::JsonValue& value);
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const CanvasReplaySessionInfo&, const CanvasReplaySessionInfo&) = default;
};

}  // namespace tamsel::replay
