/*
 * Thins camera and shape samples, rounds them to scaled 32-bit integers and packs them into
 * chunks: a full first sample, then differences from the sample before. In both recorders record()
 * drops samples that come too soon or change too little, writes out the open chunk when the new
 * sample cannot join it, and then adds the sample. flush() turns the open chunk into one JSON line
 * for the sink. record() leaves the newest chunk open, so the last one reaches the sink only
 * through a closing flush(). What was last kept outlives a chunk, so thinning carries on across
 * chunk borders.
 */
#include "replay/chunk_recorders.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

namespace tamsel::replay {

namespace {

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Tells whether a difference taken in 64 bits can be stored in a chunk's 32-bit arrays.
bool fits32(std::int64_t value) {
    return value >= kInt32Min && value <= kInt32Max;
}

// Widens before subtracting, as two 32-bit values can lie up to 4294967295 apart, which a 32-bit
// result cannot hold.
std::int64_t distance(std::int32_t a, std::int32_t b) {
    const std::int64_t d = static_cast<std::int64_t>(a) - b;
    return d < 0 ? -d : d;
}

// The poses with one entry per shape, where a shape named more than once takes its last pose at
// the place of its first; nothing when every shape is named once. A track gets one delta per
// sample, so a shape named twice would otherwise push two into its own track.
std::optional<std::vector<ShapePose>> onePosePerShape(const std::vector<ShapePose>& poses) {
    // The keys only view the ids inside poses, so poses must stay unchanged while the map is in
    // use.
    std::unordered_map<std::string_view, std::size_t> firstIndex;
    firstIndex.reserve(poses.size());
    std::optional<std::vector<ShapePose>> merged;
    for (std::size_t i = 0; i < poses.size(); ++i) {
        // Stores the place a new shape has in the result. Until a repeat turns up that is its own
        // index; afterwards it is the end of the merged list. For A, B, A, C the second A
        // overwrites place 0, and C is stored and appended at place 2.
        const auto [at, fresh] = firstIndex.try_emplace(poses[i].shapeId, merged ? merged->size() : i);
        if (!merged && fresh) {
            continue;
        }
        if (!merged) {
            // The poses before the first repeat are all distinct, so they are copied as they
            // stand.
            merged.emplace(poses.begin(), poses.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (fresh) {
            merged->push_back(poses[i]);
        } else {
            (*merged)[at->second] = poses[i];
        }
    }
    return merged;
}

}  // namespace

// Scales and rounds half away from zero: 1.26 at a scale of 10 gives 13. NaN becomes 0, and values
// out of range, infinities included, stop at the 32-bit limits, because casting any of these
// directly would be undefined.
std::int32_t quantize(double value, double scale) {
    const double scaled = value * scale;
    if (std::isnan(scaled)) {
        return 0;
    }
    const double clamped =
        std::clamp(std::round(scaled), static_cast<double>(kInt32Min), static_cast<double>(kInt32Max));
    return static_cast<std::int32_t>(clamped);
}

std::int32_t CameraQuantizer::quantizeXY(double value) const {
    return quantize(value, k_);
}
// Zoom has its own scale, as its values are small: 1.256 gives 1256 at a scale of 1000, but only
// 13 at a scale of 10.
std::int32_t CameraQuantizer::quantizeZoom(double value) const {
    return quantize(value, zk_);
}

// --- Camera --------------------------------------------------------------------------------------

CameraRecorder::CameraRecorder(std::string sid, std::shared_ptr<JSONLineSink> sink,
                               std::shared_ptr<CameraQuantizer> quantizer, Tunables tunables)
    : sid_(std::move(sid)),
      sink_(std::move(sink)),
      quantizer_(std::move(quantizer)),
      tunables_(tunables),
      panThresholdXQ_(std::max<std::int32_t>(1, quantize(tunables.panThresholdPx, quantizer_->k()))) {}

// Adds one sample or drops it. A failed write of the previous chunk is returned, yet the new
// sample is still recorded, so an error does not mean that this sample was lost.
SinkResult CameraRecorder::record(std::int64_t tMs, const CanvasReplayCamera& camera, CanvasEventOrigin origin,
                                  std::optional<std::int64_t> atSeq) {
    const Sample sample{tMs, quantizer_->quantizeXY(camera.x), quantizer_->quantizeXY(camera.y),
                        quantizer_->quantizeZoom(camera.z)};
    SinkResult result;
    // A chunk carries a single origin. The flush has to come before the assignment, since flush()
    // labels the chunk with currentOrigin_. The first sample of a new origin skips the thinning
    // below.
    if (origin != currentOrigin_) {
        result = flush();
        currentOrigin_ = origin;
    } else if (lastEmitted_) {
        if (tMs - lastEmitted_->t < tunables_.minDtMs) {
            return result;
        }
        // Dropped only when x, y and zoom are all below their thresholds. The comparison is with
        // the last kept sample, so slow drift adds up: with a threshold of 5 and steps of 2, the
        // samples at 2 and 4 are dropped and the one at 6 is kept. Thresholds are at least 1, so
        // an unchanged camera is dropped too.
        if (distance(sample.xq, lastEmitted_->xq) < panThresholdXQ_ &&
            distance(sample.yq, lastEmitted_->yq) < panThresholdXQ_ &&
            distance(sample.zq, lastEmitted_->zq) < std::max<std::int32_t>(1, tunables_.dzThreshold)) {
            return result;
        }
    }
    if (chunk_) {
        const std::int64_t dt = tMs - chunk_->lastT;
        // The opening sample has no entry in dt, hence the + 1: with maxSamples at 3, a chunk with
        // two differences is full.
        const bool full = tMs - chunk_->t0 > tunables_.maxChunkMs ||
                          static_cast<std::int64_t>(chunk_->dt.size()) + 1 >= tunables_.maxSamples;
        // Both values fit 32 bits but their difference may not: from -2000000000 to 2000000000 is
        // 4000000000. Such a jump starts a new chunk, whose header holds the full value.
        const bool fits = fits32(dt) && fits32(static_cast<std::int64_t>(sample.xq) - chunk_->lastXQ) &&
                          fits32(static_cast<std::int64_t>(sample.yq) - chunk_->lastYQ) &&
                          fits32(static_cast<std::int64_t>(sample.zq) - chunk_->lastZQ);
        if (full || !fits) {
            if (auto flushed = flush(); !flushed && result) {
                result = std::move(flushed);
            }
        }
    }
    if (!chunk_) {
        chunk_ =
            ChunkState{tMs, sample.xq, sample.yq, sample.zq, {}, {}, {}, {}, {}, tMs, sample.xq, sample.yq, sample.zq};
    } else {
        chunk_->dt.push_back(static_cast<std::int32_t>(tMs - chunk_->lastT));
        chunk_->dx.push_back(static_cast<std::int32_t>(static_cast<std::int64_t>(sample.xq) - chunk_->lastXQ));
        chunk_->dy.push_back(static_cast<std::int32_t>(static_cast<std::int64_t>(sample.yq) - chunk_->lastYQ));
        chunk_->dz.push_back(static_cast<std::int32_t>(static_cast<std::int64_t>(sample.zq) - chunk_->lastZQ));
        chunk_->lastT = tMs;
        chunk_->lastXQ = sample.xq;
        chunk_->lastYQ = sample.yq;
        chunk_->lastZQ = sample.zq;
    }
    if (atSeq && atSeq != lastAnchoredSeq_) {
        // The index counts samples within the chunk, with 0 for the opening one; dt already
        // includes this sample. A sequence number is anchored once, at the first kept sample that
        // brings it, and is not repeated in a later chunk.
        chunk_->anchors.push_back({static_cast<std::int32_t>(chunk_->dt.size()), *atSeq});
        lastAnchoredSeq_ = atSeq;
    }
    lastEmitted_ = sample;
    return result;
}

SinkResult CameraRecorder::flush() {
    if (!chunk_) {
        return {};
    }
    // The chunk is taken out before the write, so a failed write loses that chunk and the next
    // sample opens a new one.
    ChunkState state = std::move(*chunk_);
    chunk_.reset();
    CameraChunkV1 chunk{std::string(kCameraChunkType),
                        kChunkVersion,
                        sid_,
                        currentOrigin_,
                        state.t0,
                        state.z0q,
                        state.x0q,
                        state.y0q,
                        std::move(state.dt),
                        std::move(state.dx),
                        std::move(state.dy),
                        std::move(state.dz),
                        state.anchors.empty() ? std::nullopt : std::optional(std::move(state.anchors))};
    return sink_->write(platform::jsonOf(chunk));
}

// --- Shape motion --------------------------------------------------------------------------------

ShapeMotionRecorder::ShapeMotionRecorder(std::string sid, std::shared_ptr<JSONLineSink> sink, Tunables tunables)
    : sid_(std::move(sid)), sink_(std::move(sink)), tunables_(tunables) {}

// Records one pose per shape as a single sample. All tracks of a chunk share its time steps, so
// every track must gain exactly one difference per added sample.
SinkResult ShapeMotionRecorder::record(std::int64_t tMs, const std::vector<ShapePose>& given, CanvasEventOrigin origin,
                                       std::optional<std::int64_t> atSeq) {
    const std::optional<std::vector<ShapePose>> merged = onePosePerShape(given);
    const std::vector<ShapePose>& poses = merged ? *merged : given;
    SinkResult result;
    // Keeps the failure while the sample goes on to be recorded. At most one flush per call has a
    // chunk to write, because the first one leaves none open.
    const auto keep = [&](SinkResult flushed) {
        if (!flushed && result) {
            result = std::move(flushed);
        }
    };
    if (origin != currentOrigin_) {
        keep(flush());
        currentOrigin_ = origin;
    }
    // Silence is measured from the last kept sample, so calls in which nothing moved do not
    // prolong a gesture. This comes before the minimum spacing check, which applies only while a
    // chunk is open.
    if (activeChunk_ && lastSampleTMs_ && tMs - *lastSampleTMs_ > tunables_.gestureEndSilenceMs) {
        keep(flush());
    }
    if (activeChunk_ && lastSampleTMs_ && tMs - *lastSampleTMs_ < tunables_.minDtMs) {
        return result;
    }

    struct Quantized {
        std::int32_t xq, yq, rq, wq, hq;
    };
    const double scale = tunables_.quantizationScale;
    std::vector<Quantized> quantized;
    quantized.reserve(poses.size());
    bool moved = false;
    for (const ShapePose& pose : poses) {
        const Quantized q{quantize(pose.x, scale), quantize(pose.y, scale),
                          quantize(pose.rotation, tunables_.rotationScale), quantize(pose.w, scale),
                          quantize(pose.h, scale)};
        quantized.push_back(q);
        // Once one shape has moved the whole sample is kept, so the comparisons stop, but the
        // remaining poses must still be quantized because later loops index both lists together.
        if (moved) {
            continue;
        }
        const auto last = perShapeState_.find(pose.shapeId);
        // A shape not seen before counts as moved. Others are compared with their last kept pose:
        // at 1 px and a scale of 10, steps of 4 units pass at the third, as 12 >= 10.
        moved =
            last == perShapeState_.end() ||
            static_cast<double>(std::max(distance(q.xq, last->second.lastXQ), distance(q.yq, last->second.lastYQ))) >=
                tunables_.posThresholdPx * scale ||
            static_cast<double>(distance(q.rq, last->second.lastRQ)) >=
                tunables_.rotThresholdRad * tunables_.rotationScale ||
            static_cast<double>(std::max(distance(q.wq, last->second.lastWQ), distance(q.hq, last->second.lastHQ))) >=
                tunables_.sizeThresholdPx * scale;
    }
    // An empty list of poses also ends here, so a chunk has at least one track.
    if (!moved) {
        return result;
    }

    if (activeChunk_) {
        // Equal counts plus a track for each pose mean the same set of shapes, which holds only
        // because repeated shapes were merged above.
        bool sameShapes = activeChunk_->tracks.size() == poses.size();
        bool fits = fits32(tMs - activeChunk_->lastTMs);
        for (std::size_t i = 0; i < poses.size() && sameShapes && fits; ++i) {
            const auto track = activeChunk_->tracks.find(poses[i].shapeId);
            if (track == activeChunk_->tracks.end()) {
                sameShapes = false;
                break;
            }
            const TrackBuilder& b = track->second;
            const Quantized& q = quantized[i];
            fits = fits32(static_cast<std::int64_t>(q.xq) - b.lastXQ) &&
                   fits32(static_cast<std::int64_t>(q.yq) - b.lastYQ) &&
                   fits32(static_cast<std::int64_t>(q.rq) - b.lastRQ) &&
                   fits32(static_cast<std::int64_t>(q.wq) - b.lastWQ) &&
                   fits32(static_cast<std::int64_t>(q.hq) - b.lastHQ);
        }
        const bool full =
            tMs - activeChunk_->t0 > tunables_.maxChunkMs || activeChunk_->sampleCount >= tunables_.maxSamples;
        if (!sameShapes || !fits || full) {
            keep(flush());
        }
    }

    if (!activeChunk_) {
        // The opening sample counts as 1, so dt and each track's arrays hold sampleCount - 1
        // entries.
        ActiveChunk chunk{tMs, {}, {}, {}, tMs, 1};
        for (std::size_t i = 0; i < poses.size(); ++i) {
            const Quantized& q = quantized[i];
            TrackBuilder builder{
                {poses[i].shapeId, q.xq, q.yq, q.rq, q.wq, q.hq, {}, {}, {}, {}, {}}, q.xq, q.yq, q.rq, q.wq, q.hq};
            chunk.tracks.insert_or_assign(poses[i].shapeId, std::move(builder));
        }
        activeChunk_ = std::move(chunk);
    } else {
        activeChunk_->dt.push_back(static_cast<std::int32_t>(tMs - activeChunk_->lastTMs));
        for (std::size_t i = 0; i < poses.size(); ++i) {
            // The lookup finds a track and the 32-bit subtractions below cannot overflow, because
            // a chunk failing either check was flushed above.
            TrackBuilder& b = activeChunk_->tracks.find(poses[i].shapeId)->second;
            const Quantized& q = quantized[i];
            b.track.dx.push_back(q.xq - b.lastXQ);
            b.track.dy.push_back(q.yq - b.lastYQ);
            b.track.dr.push_back(q.rq - b.lastRQ);
            b.track.dw.push_back(q.wq - b.lastWQ);
            b.track.dh.push_back(q.hq - b.lastHQ);
            b.lastXQ = q.xq;
            b.lastYQ = q.yq;
            b.lastRQ = q.rq;
            b.lastWQ = q.wq;
            b.lastHQ = q.hq;
        }
        activeChunk_->lastTMs = tMs;
        ++activeChunk_->sampleCount;
    }
    if (atSeq && atSeq != lastAnchoredSeq_) {
        // sampleCount already includes this sample, so the opening one gets index 0 and the next
        // one 1.
        activeChunk_->anchors.push_back({static_cast<std::int32_t>(activeChunk_->sampleCount - 1), *atSeq});
        lastAnchoredSeq_ = atSeq;
    }
    // Only kept samples get this far; updating the poses for dropped ones would let slow movement
    // go unrecorded.
    for (std::size_t i = 0; i < poses.size(); ++i) {
        const Quantized& q = quantized[i];
        perShapeState_.insert_or_assign(poses[i].shapeId, PerShapeState{q.xq, q.yq, q.rq, q.wq, q.hq, tMs});
    }
    lastSampleTMs_ = tMs;
    return result;
}

SinkResult ShapeMotionRecorder::flush() {
    if (!activeChunk_) {
        return {};
    }
    // As with the camera, the chunk is given up before the write and is not retried if the sink
    // fails.
    ActiveChunk state = std::move(*activeChunk_);
    activeChunk_.reset();
    ShapeMotionChunkV1 chunk;
    chunk.type = std::string(kShapeMotionChunkType);
    chunk.v = kChunkVersion;
    chunk.sid = sid_;
    chunk.origin = currentOrigin_;
    chunk.t0 = state.t0;
    chunk.dt = std::move(state.dt);
    chunk.sampleCount = state.sampleCount;
    chunk.tracks.reserve(state.tracks.size());
    for (auto& [id, builder] : state.tracks) {
        chunk.tracks.push_back(std::move(builder.track));
    }
    if (!state.anchors.empty()) {
        chunk.anchors = std::move(state.anchors);
    }
    return sink_->write(platform::jsonOf(chunk));
}

}  // namespace tamsel::replay
