/*
 * Reads JSON texts of camera chunks, shape-motion chunks, tunables and session records, and writes
 * the decoded values out again. For the chunks and the session record a known-good compact text
 * must come back byte for byte, which pins member order and number spelling as well as values.
 * Most refusal cases edit such a text with replaced, so that the edit alone decides the outcome.
 * The tests share only constants and helpers and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "replay/chunks.hpp"
#include "replay/session_info.hpp"
#include "replay_test_support.hpp"

namespace tamsel::replay {
namespace {

using testing::compact;
using testing::decode;

// Written without blanks and in the encoder's member order, since output is compared with it
// directly. x0q is 2147483647, the largest signed 32-bit value, so raising it by one is enough for
// the out-of-range case.
constexpr std::string_view kCameraChunk =
    R"({"type":"camera","v":1,"sid":"s","origin":"user","t0":5,"z0q":1000,"x0q":2147483647,"y0q":-3,)"
    R"("dt":[16,17],"dx":[1,-1],"dy":[0,0],"dz":[0,2],"anchors":[{"i":1,"at_seq":9}]})";

// Swaps only the first occurrence. If the piece is absent, the text comes back unedited and the
// test is marked failed; otherwise a case that expects decoding to succeed would pass without
// having tried its edit.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
    std::string result(text);
    const std::size_t at = result.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) result.replace(at, from.size(), to);
    return result;
}

TEST(ChunksTest, CameraChunkKeepsItsMemberOrderAndRoundTrips) {
    const auto chunk = decode<CameraChunkV1>(kCameraChunk);
    ASSERT_TRUE(chunk.has_value()) << chunk.error().message();
    EXPECT_EQ(compact(platform::jsonOf(*chunk)), kCameraChunk);

    CameraChunkV1 bare = *chunk;
    // An absent optional list vanishes from the output, while the empty delta lists set on the
    // next line are still written, as [].
    bare.anchors.reset();
    bare.dt = bare.dx = bare.dy = bare.dz = {};
    EXPECT_EQ(compact(platform::jsonOf(bare)),
              R"({"type":"camera","v":1,"sid":"s","origin":"user","t0":5,"z0q":1000,"x0q":2147483647,"y0q":-3,)"
              R"("dt":[],"dx":[],"dy":[],"dz":[]})");
    // A present but empty list differs from no list: it has to be written as [] and read back as
    // present for this comparison to hold.
    bare.anchors = std::vector<ChunkAnchor>{};
    EXPECT_EQ(decode<CameraChunkV1>(compact(platform::jsonOf(bare))), bare);
}

TEST(ChunksTest, CameraRecordsDecodeOnlyWithinTheirWidthsAndNames) {
    struct Case {
        std::string name;
        std::string text;
        bool decodes;
    };
    // The range cases step one outside -2147483648 to 2147483647. A null list of anchors counts as
    // absent, but dz is required. The last case makes two edits and still decodes: type and v are
    // not checked here, so code that depends on a certain type or version must compare them
    // itself.
    const Case cases[] = {
        {"x0q one past the 32-bit maximum", replaced(kCameraChunk, "2147483647", "2147483648"), false},
        {"fraction in a delta", replaced(kCameraChunk, "\"dx\":[1,", "\"dx\":[1.5,"), false},
        {"delta beyond 32 bits", replaced(kCameraChunk, "\"dz\":[0,2]", "\"dz\":[0,-2147483649]"), false},
        {"anchor named atSeq", replaced(kCameraChunk, "at_seq", "atSeq"), false},
        {"null anchors", replaced(kCameraChunk, R"([{"i":1,"at_seq":9}])", "null"), true},
        {"no dz", replaced(kCameraChunk, R"("dz":[0,2],)", ""), false},
        {"origin outside the cases", replaced(kCameraChunk, "\"user\"", "\"USER\""), false},
        {"any type and version", replaced(replaced(kCameraChunk, "\"camera\"", "\"x\""), "\"v\":1", "\"v\":99"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode<CameraChunkV1>(c.text).has_value(), c.decodes);
    }
    const auto withoutAnchors = decode<CameraChunkV1>(replaced(kCameraChunk, R"(,"anchors":[{"i":1,"at_seq":9}])", ""));
    ASSERT_TRUE(withoutAnchors.has_value());
    EXPECT_EQ(compact(platform::jsonOf(*withoutAnchors)).find("anchors"), std::string::npos);

    EXPECT_FALSE(decode<CanvasReplayCamera>(R"({"x":1,"y":2})").has_value());
    EXPECT_EQ(decode<CanvasReplayCamera>(R"({"x":1,"y":2,"z":0.5})"), (CanvasReplayCamera{1, 2, 0.5}));

    const std::string tunables =
        R"({"minDtMs":16,"panThresholdPx":2,"dzThreshold":3,"maxChunkMs":5000,"maxSamples":300})";
    EXPECT_EQ(decode<CameraTunables>(tunables), (CameraTunables{16, 2, 3, 5000, 300}));
    // Takes out one member at a time. The first four go with their following comma and the last
    // with its preceding one, so the rest is valid JSON and the refusal comes from the missing
    // member, not from syntax.
    for (const char* member : {R"("minDtMs":16,)", R"("panThresholdPx":2,)", R"("dzThreshold":3,)",
                               R"("maxChunkMs":5000,)", R"(,"maxSamples":300)"}) {
        SCOPED_TRACE(member);
        EXPECT_FALSE(decode<CameraTunables>(replaced(tunables, member, "")).has_value());
    }
    EXPECT_FALSE(decode<CameraTunables>(replaced(tunables, "\"panThresholdPx\":2", "\"panThresholdPx\":2.5")));
}

constexpr std::string_view kTrack =
    R"({"shapeId":"shape:a","x0q":1,"y0q":2,"r0q":3,"w0q":4,"h0q":5,"dx":[1],"dy":[0],"dr":[0],"dw":[0],"dh":[0]})";

TEST(ChunksTest, ShapeMotionChunkDecodesOnlyWhole) {
    const std::string chunk = R"({"type":"shapeMotion","v":1,"sid":"s","origin":"system","t0":1,"dt":[16],)"
                              R"("sampleCount":2,"tracks":[)" +
                              std::string(kTrack) + "]}";
    const auto decoded = decode<ShapeMotionChunkV1>(chunk);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_EQ(compact(platform::jsonOf(*decoded)), chunk);

    // Drops the closing brace, then adds a comma, the member and a new brace: {"a":1} with "b":2
    // becomes {"a":1,"b":2}. The comma is valid only because the chunk already has members.
    const auto withMember = [&](std::string_view member) {
        return chunk.substr(0, chunk.size() - 1) + "," + std::string(member) + "}";
    };
    struct Case {
        std::string name;
        std::string text;
        bool decodes;
    };
    // The tracks member must be present but may be empty, and one track without dr refuses the
    // whole chunk instead of being skipped. 4294967296 is 2^32, whose low 32 bits are zero: a
    // reader that narrowed without a range check would accept it as 0.
    const Case cases[] = {
        {"no tracks member", replaced(chunk, R"(,"tracks":[)" + std::string(kTrack) + "]", ""), false},
        {"no sampleCount", replaced(chunk, R"("sampleCount":2,)", ""), false},
        {"empty tracks", replaced(chunk, std::string(kTrack), ""), true},
        {"one bad track", replaced(chunk, R"("dr":[0],)", ""), false},
        {"a track value beyond 32 bits", replaced(chunk, R"("w0q":4)", R"("w0q":4294967296)"), false},
        {"anchor with atSeq", withMember(R"("anchors":[{"i":0,"atSeq":1}])"), false},
        {"anchor with at_seq", withMember(R"("anchors":[{"i":0,"at_seq":1}])"), true},
        {"null anchors", withMember(R"("anchors":null)"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode<ShapeMotionChunkV1>(c.text).has_value(), c.decodes);
    }

    const std::string tunables =
        R"({"minDtMs":16,"posThresholdPx":1,"rotThresholdRad":0.01,"sizeThresholdPx":0.5,"maxChunkMs":5000,)"
        R"("maxSamples":300,"gestureEndSilenceMs":250,"quantizationScale":10,"rotationScale":1000})";
    const auto read = decode<ShapeMotionTunables>(tunables);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->posThresholdPx, 1.0);
    // posThresholdPx is held as a floating-point value, yet a whole one must be written as 1
    // again, not as 1.0.
    EXPECT_EQ(compact(platform::jsonOf(*read)), tunables);
    EXPECT_FALSE(decode<ShapeMotionTunables>(replaced(tunables, R"("gestureEndSilenceMs":250,)", "")));
    EXPECT_FALSE(decode<ShapeMotionTunables>(replaced(tunables, R"("minDtMs":16)", R"("minDtMs":16.5)")));
}

// A session record with every member present.
constexpr std::string_view kFullSession =
    R"({"formatVersion":1,"collectionSlug":"main","clientId":"c","sessionId":"0F8E4B1A-77C2-4D3B-9A6E-1C2D3E4F5A6B",)"
    R"("startedAt":"2026-01-02T03:04:05Z","canvasEventsFile":"canvas-events.jsonl.zst",)"
    R"("cameraChunksFile":"camera-chunks.jsonl.zst","pageChangesFile":"page-changes.jsonl.zst",)"
    R"("canvasCompression":"zstd","cameraCompression":"zstd","pageChangesCompression":"zstd",)"
    R"("canvasEventsPlainFile":"a.jsonl","cameraChunksPlainFile":"b.jsonl","pageChangesPlainFile":"c.jsonl",)"
    R"("snapshotFile":"snapshot.json","cameraQuantization":{"k":10,"zk":1000},)"
    R"("cameraTunables":{"minDtMs":16,"panThresholdPx":1,"dzThreshold":1,"maxChunkMs":5000,"maxSamples":300},)"
    R"("shapeMotionFile":"shape-motion.jsonl.zst","shapeMotionCompression":"zstd","shapeMotionPlainFile":"d.jsonl",)"
    R"("shapeMotionTunables":{"minDtMs":16,"posThresholdPx":0.5,"rotThresholdRad":0.001,"sizeThresholdPx":0.5,)"
    R"("maxChunkMs":5000,"maxSamples":300,"gestureEndSilenceMs":250,"quantizationScale":10,"rotationScale":1000},)"
    R"("shapeMotionQuantization":{"positionScale":10,"rotationScale":1000},)"
    R"("selectionChangesFile":"selection-changes.jsonl.zst","selectionChangesCompression":"zstd",)"
    R"("selectionChangesPlainFile":"e.jsonl"})";

TEST(SessionInfoTest, RoundTripsAllMembersAndWritesOnlyTheRequiredOnesWhenBare) {
    const auto full = decode<CanvasReplaySessionInfo>(kFullSession);
    ASSERT_TRUE(full.has_value()) << full.error().message();
    EXPECT_EQ(compact(platform::jsonOf(*full)), kFullSession);

    CanvasReplaySessionInfo bare;
    bare.formatVersion = 1;
    std::vector<std::string> keys;
    // Kept in a variable because items() refers to the JSON object, which must outlive the loop.
    // The ordered type matters too: plain nlohmann::json sorts its keys and would hide the order
    // the encoder chose.
    const nlohmann::ordered_json encoded = platform::jsonOf(bare);
    for (const auto& [key, value] : encoded.items()) keys.push_back(key);
    // Unset optional members leave neither a null nor a gap: canvasCompression follows
    // cameraChunksFile directly, although pageChangesFile stands between them in the full record.
    // Required members appear even with default values.
    EXPECT_EQ(keys, (std::vector<std::string>{"formatVersion", "collectionSlug", "clientId", "sessionId", "startedAt",
                                              "canvasEventsFile", "cameraChunksFile", "canvasCompression",
                                              "cameraCompression", "cameraQuantization", "cameraTunables"}));
}

TEST(SessionInfoTest, DecodingFollowsThePresenceRules) {
    struct Case {
        std::string name;
        std::string text;
        bool decodes;
    };
    // Being optional excuses absence and null, but not a wrong kind: for pageChangesFile null
    // decodes and 3 does not. Required members may be neither missing nor null, and the version is
    // not converted from 1.5 or "1". A gap in a nested object, such as zk, refuses the whole
    // record.
    const Case cases[] = {
        {"lower-case session id",
         replaced(kFullSession, "0F8E4B1A-77C2-4D3B-9A6E-1C2D3E4F5A6B", "0f8e4b1a-77c2-4d3b-9a6e-1c2d3e4f5a6b"), true},
        {"a key of a later version",
         replaced(kFullSession, "{\"formatVersion\"", R"({"future":{"a":[1]},"formatVersion")"), true},
        {"null optional", replaced(kFullSession, R"("page-changes.jsonl.zst")", "null"), true},
        {"optional of the wrong kind", replaced(kFullSession, R"("page-changes.jsonl.zst")", "3"), false},
        {"fractional version", replaced(kFullSession, R"("formatVersion":1)", R"("formatVersion":1.5)"), false},
        {"version as text", replaced(kFullSession, R"("formatVersion":1)", R"("formatVersion":"1")"), false},
        {"no camera tunables",
         replaced(
             kFullSession,
             R"("cameraTunables":{"minDtMs":16,"panThresholdPx":1,"dzThreshold":1,"maxChunkMs":5000,"maxSamples":300},)",
             ""),
         false},
        {"camera quantization without zk", replaced(kFullSession, R"({"k":10,"zk":1000})", R"({"k":10})"), false},
        {"null required", replaced(kFullSession, R"("clientId":"c")", R"("clientId":null)"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode<CanvasReplaySessionInfo>(c.text).has_value(), c.decodes);
    }

    // The session id loses its letter case: lower-case input is accepted and written in upper
    // case, so both spellings give the same text.
    const auto lower = decode<CanvasReplaySessionInfo>(
        replaced(kFullSession, "0F8E4B1A-77C2-4D3B-9A6E-1C2D3E4F5A6B", "0f8e4b1a-77c2-4d3b-9a6e-1c2d3e4f5a6b"));
    EXPECT_EQ(compact(platform::jsonOf(*lower)), kFullSession);
    // An unknown key is ignored rather than carried along, so decoding a record and writing it
    // again drops that key.
    const auto extra = decode<CanvasReplaySessionInfo>(
        replaced(kFullSession, "{\"formatVersion\"", R"({"future":{"a":[1]},"formatVersion")"));
    EXPECT_EQ(compact(platform::jsonOf(*extra)), kFullSession);
    const auto nulled = decode<CanvasReplaySessionInfo>(replaced(kFullSession, R"("page-changes.jsonl.zst")", "null"));
    const auto missing =
        decode<CanvasReplaySessionInfo>(replaced(kFullSession, R"("pageChangesFile":"page-changes.jsonl.zst",)", ""));
    // Null and absent decode to equal values, and neither is written back, so a rewritten record
    // no longer shows which one it had.
    EXPECT_EQ(nulled, missing);
    EXPECT_EQ(compact(platform::jsonOf(*nulled)).find("\"pageChangesFile\""), std::string::npos);
}

}  // namespace
}  // namespace tamsel::replay
