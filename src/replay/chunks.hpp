/*
 * Defines the in-memory chunks and tunables and, beside each, a jsonFields overload listing its
 * JSON names, member pointers and special readers. The overloads take a std::type_identity tag, so
 * generic code can ask for a record's fields without having an object, and argument-dependent
 * lookup finds the right overload from the record's type. Both chunk kinds begin with the tuple
 * from chunkHeaderFields and append their own fields to it. To get a value at some sample, add all
 * deltas up to that sample to the start value.
 */
#pragma once

// The chunk records of a replay recording's camera and shape-motion logs, and the tunables their
// recorders run with. A chunk holds one quantized starting point and the later samples as 32-bit
// deltas; "anchors" tie samples to sequence numbers of the change logs (written "at_seq").
// Integers keep their widths on reading; a missing or null "anchors" is no anchors, and no anchors
// are written as no member at all.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/json_record.hpp"
#include "replay/change_entries.hpp"
#include "replay/json_numbers.hpp"

namespace tamsel::replay {

struct CanvasReplayCamera {
    double x = 0;
    double y = 0;
    double z = 1;

    // Compares the doubles exactly, so a camera that holds a NaN is not equal even to itself.
    friend bool operator==(const CanvasReplayCamera&, const CanvasReplayCamera&) = default;
};

constexpr auto jsonFields(std::type_identity<CanvasReplayCamera>) {
    using platform::field;
    return std::tuple{field("x", &CanvasReplayCamera::x), field("y", &CanvasReplayCamera::y),
                      field("z", &CanvasReplayCamera::z)};
}

// A sample's place within a chunk and the change-log sequence number it goes with.
struct ChunkAnchor {
    std::int32_t i = 0;
    std::int64_t atSeq = 0;

    friend bool operator==(const ChunkAnchor&, const ChunkAnchor&) = default;
};

constexpr auto jsonFields(std::type_identity<ChunkAnchor>) {
    using platform::field;
    return std::tuple{field("i", &ChunkAnchor::i).readWith(readInt32), field("at_seq", &ChunkAnchor::atSeq)};
}

// The members every chunk begins with, in the order they are written.
template <class Record>
constexpr auto chunkHeaderFields() {
    using platform::field;
    // The pointers are taken from Record itself and not from a shared base, so a record used here
    // must have all five members under these names. A field added here is added to both chunk
    // kinds.
    return std::tuple{field("type", &Record::type), field("v", &Record::v), field("sid", &Record::sid),
                      field("origin", &Record::origin).readWith(readOrigin), field("t0", &Record::t0)};
}

// dt, dx, dy and dz run in parallel, with one entry for each sample after the first. With t0 =
// 1000, x0q = 50, dt = [16, 20] and dx = [3, -1], the samples lie at 1000, 1016 and 1036 with x at
// 50, 53 and 52. Since each delta counts from the sample before it, losing or swapping an entry
// disturbs the samples that follow.
struct CameraChunkV1 {
    using Anchor = ChunkAnchor;

    // The defaults are no usable header: whoever builds a chunk has to set type and v, for which
    // the recorders' header has constants.
    std::string type;
    std::int64_t v = 0;
    std::string sid;
    CanvasEventOrigin origin = CanvasEventOrigin::unknown;
    // A full time in milliseconds needs 64 bits, whereas a 32-bit step in dt reaches about 24.8
    // days, far more than a chunk's time span.
    std::int64_t t0 = 0;
    std::int32_t z0q = 0;
    std::int32_t x0q = 0;
    std::int32_t y0q = 0;
    std::vector<std::int32_t> dt;
    std::vector<std::int32_t> dx;
    std::vector<std::int32_t> dy;
    std::vector<std::int32_t> dz;
    std::optional<std::vector<Anchor>> anchors;

    friend bool operator==(const CameraChunkV1&, const CameraChunkV1&) = default;
};

constexpr auto jsonFields(std::type_identity<CameraChunkV1>) {
    using Record = CameraChunkV1;
    using platform::field;
    // tuple_cat yields one flat tuple, header first, then these fields in written order, where z0q
    // stands ahead of x0q and y0q.
    return std::tuple_cat(
        chunkHeaderFields<Record>(),
        std::tuple{field("z0q", &Record::z0q).readWith(readInt32), field("x0q", &Record::x0q).readWith(readInt32),
                   field("y0q", &Record::y0q).readWith(readInt32), field("dt", &Record::dt).readWith(readInt32List),
                   field("dx", &Record::dx).readWith(readInt32List), field("dy", &Record::dy).readWith(readInt32List),
                   field("dz", &Record::dz).readWith(readInt32List), field("anchors", &Record::anchors)});
}

struct CameraTunables {
    std::int64_t minDtMs = 16;
    std::int32_t panThresholdPx = 1;
    std::int32_t dzThreshold = 1;
    std::int64_t maxChunkMs = 5000;
    // At the default minimum step of 16 ms, 300 samples span about 4.8 s, so this limit is reached
    // just before maxChunkMs. At one sample every 20 ms, the 5000 ms are reached first, after
    // about 250 samples.
    std::int64_t maxSamples = 300;

    friend bool operator==(const CameraTunables&, const CameraTunables&) = default;
};

constexpr auto jsonFields(std::type_identity<CameraTunables>) {
    using Record = CameraTunables;
    using platform::field;
    return std::tuple{field("minDtMs", &Record::minDtMs),
                      field("panThresholdPx", &Record::panThresholdPx).readWith(readInt32),
                      field("dzThreshold", &Record::dzThreshold).readWith(readInt32),
                      field("maxChunkMs", &Record::maxChunkMs), field("maxSamples", &Record::maxSamples)};
}

// One dt list serves all tracks: entry k of dt and entry k of each track's lists belong to the
// same sample. That is why the set of shapes cannot change within a chunk, and why a shape that
// stands still needs its entry too, a 0.
struct ShapeMotionChunkV1 {
    using Anchor = ChunkAnchor;

    // Values are in quantized units. At a scale of 10, an x of 12.34 is stored as 123, and a
    // following 12.9, which is 129, as a delta of 6.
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

        friend bool operator==(const Track&, const Track&) = default;
    };

    // A friend of the enclosing struct because Track is nested in it: argument-dependent lookup
    // for a Track tag also searches the class Track is a member of, and so finds this overload.
    friend constexpr auto jsonFields(std::type_identity<Track>) {
        using platform::field;
        return std::tuple{field("shapeId", &Track::shapeId),
                          field("x0q", &Track::x0q).readWith(readInt32),
                          field("y0q", &Track::y0q).readWith(readInt32),
                          field("r0q", &Track::r0q).readWith(readInt32),
                          field("w0q", &Track::w0q).readWith(readInt32),
                          field("h0q", &Track::h0q).readWith(readInt32),
                          field("dx", &Track::dx).readWith(readInt32List),
                          field("dy", &Track::dy).readWith(readInt32List),
                          field("dr", &Track::dr).readWith(readInt32List),
                          field("dw", &Track::dw).readWith(readInt32List),
                          field("dh", &Track::dh).readWith(readInt32List)};
    }

    std::string type;
    std::int64_t v = 0;
    std::string sid;
    CanvasEventOrigin origin = CanvasEventOrigin::unknown;
    std::int64_t t0 = 0;
    std::vector<std::int32_t> dt;
    std::int64_t sampleCount = 0;
    std::vector<Track> tracks;
    std::optional<std::vector<Anchor>> anchors;

    friend bool operator==(const ShapeMotionChunkV1&, const ShapeMotionChunkV1&) = default;
};

constexpr auto jsonFields(std::type_identity<ShapeMotionChunkV1>) {
    using Record = ShapeMotionChunkV1;
    using platform::field;
    return std::tuple_cat(
        chunkHeaderFields<Record>(),
        std::tuple{field("dt", &Record::dt).readWith(readInt32List), field("sampleCount", &Record::sampleCount),
                   field("tracks", &Record::tracks), field("anchors", &Record::anchors)});
}

struct ShapeMotionTunables {
    std::int64_t minDtMs = 16;
    // At the default scales, 0.5 px is 5 units and 0.001 rad is 1 unit, so a move as large as its
    // threshold still shows after rounding. At a scale of 1, a step from 10.6 to 11.1 would round
    // to a delta of 0.
    double posThresholdPx = 0.5;
    double rotThresholdRad = 0.001;
    double sizeThresholdPx = 0.5;
    std::int64_t maxChunkMs = 5000;
    std::int64_t maxSamples = 300;
    // Has to stay well above minDtMs, or the normal gap between two samples would already count as
    // the end of a gesture.
    std::int64_t gestureEndSilenceMs = 250;
    double quantizationScale = 10;
    double rotationScale = 1000;

    friend bool operator==(const ShapeMotionTunables&, const ShapeMotionTunables&) = default;
};

constexpr auto jsonFields(std::type_identity<ShapeMotionTunables>) {
    using Record = ShapeMotionTunables;
    using platform::field;
    // These strings are the stored names, and chunks.cpp spells them out again, so a change has to
    // be made in both places and leaves tunables stored under the old name unreadable.
    return std::tuple{field("minDtMs", &Record::minDtMs),
                      field("posThresholdPx", &Record::posThresholdPx),
                      field("rotThresholdRad", &Record::rotThresholdRad),
                      field("sizeThresholdPx", &Record::sizeThresholdPx),
                      field("maxChunkMs", &Record::maxChunkMs),
                      field("maxSamples", &Record::maxSamples),
                      field("gestureEndSilenceMs", &Record::gestureEndSilenceMs),
                      field("quantizationScale", &Record::quantizationScale),
                      field("rotationScale", &Record::rotationScale)};
}

}  // namespace tamsel::replay
