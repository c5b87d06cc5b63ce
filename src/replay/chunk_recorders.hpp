#pragma once

// The recorders that turn camera positions and shape poses into the chunks of the camera and
// shape-motion logs. Each quantizes what it is given, leaves out samples that come sooner than the
// minimum step or move less than the thresholds, appends the rest to the chunk in progress as
// deltas from the previous sample, and writes the chunk to its sink when it ends: at the chunk's
// time span or sample limit, when the origin changes, when a delta would leave 32 bits, for shape
// motion also when the set of shapes changes or the gesture has been silent for
// gestureEndSilenceMs, and on flush(). A chunk's first sample is its start values; each later
// sample adds one entry to dt and to every delta list; a shape that a sample names more than
// once counts once, with the last pose given for it. A sample made while a change-log entry
// newer than the last anchored one exists gets an anchor to that entry's sequence number.
//
// Plain objects without locks: the replay recorder drives them from its own thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "replay/chunks.hpp"
#include "replay/json_line_sink.hpp"

namespace tamsel::replay {

inline constexpr std::string_view kCameraChunkType = "camera";
inline constexpr std::string_view kShapeMotionChunkType = "shapeMotion";
inline constexpr std::int64_t kChunkVersion = 1;

class CameraQuantizer {
public:
    CameraQuantizer(double k, double zk) : k_(k), zk_(zk) {}
    double k() const { return k_; }
    double zk() const { return zk_; }
    // Rounded to the nearest integer and held within 32 bits; NaN is 0.
    std::int32_t quantizeXY(double value) const;
    std::int32_t quantizeZoom(double value) const;

private:
    double k_;
    double zk_;
};

// A value times a scale, rounded and held within 32 bits; NaN is 0.
std::int32_t quantize(double value, double scale);

class CameraRecorder {
public:
    using Tunables = CameraTunables;

    CameraRecorder(std::string sid, std::shared_ptr<JSONLineSink> sink, std::shared_ptr<CameraQuantizer> quantizer,
                   Tunables tunables);

    SinkResult record(std::int64_t tMs, const CanvasReplayCamera& camera, CanvasEventOrigin origin,
                      std::optional<std::int64_t> atSeq = std::nullopt);
    // Writes the chunk in progress, if any.
    SinkResult flush();

    const Tunables& tunables() const { return tunables_; }
    const CameraQuantizer& quantizer() const { return *quantizer_; }
    std::int32_t panThresholdXQ() const { return panThresholdXQ_; }

private:
    struct Sample {
        std::int64_t t;
        std::int32_t xq, yq, zq;
    };
    struct ChunkState {
        std::int64_t t0;
        std::int32_t x0q, y0q, z0q;
        std::vector<std::int32_t> dt, dx, dy, dz;
        std::vector<ChunkAnchor> anchors;
        std::int64_t lastT;
        std::int32_t lastXQ, lastYQ, lastZQ;
    };

    std::string sid_;
    std::shared_ptr<JSONLineSink> sink_;
    std::shared_ptr<CameraQuantizer> quantizer_;
    Tunables tunables_;
    std::int32_t panThresholdXQ_;
    std::optional<Sample> lastEmitted_;
    std::optional<ChunkState> chunk_;
    CanvasEventOrigin currentOrigin_ = CanvasEventOrigin::unknown;
    std::optional<std::int64_t> lastAnchoredSeq_;
};

// One shape's place, rotation (radians) and size at one moment.
struct ShapePose {
    std::string shapeId;
    double x = 0;
    double y = 0;
    double rotation = 0;
    double w = 0;
    double h = 0;
};

class ShapeMotionRecorder {
public:
    using Tunables = ShapeMotionTunables;

    ShapeMotionRecorder(std::string sid, std::shared_ptr<JSONLineSink> sink, Tunables tunables);

    SinkResult record(std::int64_t tMs, const std::vector<ShapePose>& poses, CanvasEventOrigin origin,
                      std::optional<std::int64_t> atSeq = std::nullopt);
    SinkResult flush();

    const Tunables& tunables() const { return tunables_; }

private:
    struct PerShapeState {
        std::int32_t lastXQ, lastYQ, lastRQ, lastWQ, lastHQ;
        std::int64_t lastTMs;
    };
    struct TrackBuilder {
        ShapeMotionChunkV1::Track track;
        std::int32_t lastXQ, lastYQ, lastRQ, lastWQ, lastHQ;
    };
    struct ActiveChunk {
        std::int64_t t0;
        std::vector<std::int32_t> dt;
        std::map<std::string, TrackBuilder> tracks;
        std::vector<ChunkAnchor> anchors;
        std::int64_t lastTMs;
        std::int64_t sampleCount;
    };

    std::string sid_;
    std::shared_ptr<JSONLineSink> sink_;
    Tunables tunables_;
    std::map<std::string, PerShapeState> perShapeState_;
    std::optional<ActiveChunk> activeChunk_;
    CanvasEventOrigin currentOrigin_ = CanvasEventOrigin::unknown;
    std::optional<std::int64_t> lastSampleTMs_;
    std::optional<std::int64_t> lastAnchoredSeq_;
};

}  // namespace tamsel::replay
