/*
 * Feeds samples of shape poses, with some shapes named twice, to a motion recorder and reads the
 * chunks back from a memory sink. After the flush, the x deltas of a track are summed onto its
 * start value, and the end position of each shape is compared with the expected one.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "replay/chunk_recorders.hpp"
#include "replay_test_support.hpp"

namespace tamsel::replay {
namespace {

using testing::decode;
using testing::MemorySink;

// A sample that names a shape more than once stands for that shape's last pose in it; whatever
// the samples name, every track of a chunk holds one delta per sample after the first, as dt does.
TEST(ShapeMotionRecorderTest, KeepsOneEntryPerSampleInEveryTrackWhenASampleNamesAShapeTwice) {
    struct Case {
        std::string name;
        std::vector<std::vector<ShapePose>> samples;
        std::map<std::string, double> lastX;  // where each shape ends up
    };
    // The last pose in a sample wins: in the second case shape a starts at 5, not 0, and b ends at
    // 30, not 20. In the first case b is missing from the second sample, yet a track of b that
    // spans this sample still needs a delta for it.
    const Case cases[] = {
        {"the same set of shapes, one of them twice",
         {{{"a", 0}, {"b", 0}}, {{"a", 10}, {"a", 20}}, {{"a", 30}, {"b", 10}}},
         {{"a", 30}, {"b", 10}}},
        {"a duplicate in the first sample of a chunk",
         {{{"a", 0}, {"b", 0}, {"a", 5}}, {{"a", 10}, {"b", 10}}, {{"b", 20}, {"a", 40}, {"b", 30}}},
         {{"a", 40}, {"b", 30}}},
        {"only duplicates", {{{"a", 0}, {"a", 1}}, {{"a", 10}, {"a", 20}, {"a", 30}}}, {{"a", 30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sink = std::make_shared<MemorySink>();
        ShapeMotionRecorder recorder("s", sink, ShapeMotionTunables{});
        for (std::size_t i = 0; i < c.samples.size(); ++i) {
            ASSERT_TRUE(recorder.record(static_cast<std::int64_t>(i) * 20, c.samples[i], CanvasEventOrigin::user));
        }
        // Writes out samples still held back, so that the sink is complete before it is read.
        ASSERT_TRUE(recorder.flush());

        // A later chunk overwrites the value of an earlier one, so the end position is right
        // however many chunks the samples are split into.
        std::map<std::string, std::int64_t> lastXQ;
        for (const std::string& line : sink->lines) {
            const auto chunk = decode<ShapeMotionChunkV1>(line);
            ASSERT_TRUE(chunk.has_value()) << line;
            EXPECT_EQ(static_cast<std::int64_t>(chunk->dt.size()) + 1, chunk->sampleCount) << line;
            std::map<std::string, int> tracksOf;
            for (const auto& track : chunk->tracks) {
                ++tracksOf[track.shapeId];
                for (const auto* deltas : {&track.dx, &track.dy, &track.dr, &track.dw, &track.dh}) {
                    EXPECT_EQ(deltas->size(), chunk->dt.size()) << line;
                }
                std::int64_t x = track.x0q;
                for (const std::int32_t dx : track.dx) x += dx;
                lastXQ[track.shapeId] = x;
            }
            for (const auto& [id, count] : tracksOf) EXPECT_EQ(count, 1) << id << " in " << line;
        }
        std::map<std::string, std::int64_t> expected;
        // Uses the scale of the default tunables, as the recorder above does, so both sides are
        // rounded alike.
        for (const auto& [id, x] : c.lastX) expected[id] = quantize(x, ShapeMotionTunables{}.quantizationScale);
        EXPECT_EQ(lastXQ, expected);
    }
}

}  // namespace
}  // namespace tamsel::replay
