/*
 * Exercises the recording of a canvas session, first through two log writers on in-memory sinks
 * and then through the whole recorder writing to a temporary folder. The recorder works through
 * what it is given on a thread of its own, so tests wait for the result of finish before they read
 * the logs back; the last test polls the file instead. Decoded entries are compared by sequence
 * number, which counts within one log, and by Lamport time, which the logs share. Two tests hold
 * the recorder's thread with atomic flags so that the queue fills at a known point.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/clock.hpp"
#include "replay/canvas_replay_recorder.hpp"
#include "replay_test_support.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::replay {
namespace {

using namespace std::chrono_literals;
using testing::completeLines;
using testing::decode;
using testing::MemorySink;
using testing::runCommand;

TEST(LogWritersTest, NumbersEntriesWithoutGapsAndShareOneLamportClock) {
    auto clock = std::make_shared<ReplayLamportClock>();
    auto pageSink = std::make_shared<MemorySink>();
    auto selectionSink = std::make_shared<MemorySink>();
    const auto session = platform::Uuid::random();
    PageChangeLogWriter pages(std::make_shared<SequencedJSONLineWriter<PageChangeEntry>>(pageSink, clock), "client",
                              session, "slug");
    SelectionChangeLogWriter selections(
        std::make_shared<SequencedJSONLineWriter<SelectionChangeEntry>>(selectionSink, clock), "client", session,
        "slug");

    ASSERT_TRUE(pages.append("page:1", CanvasEventOrigin::user, {10, 20}));
    ASSERT_TRUE(selections.append({"shape:a"}, CanvasEventOrigin::system, {11, 21}));
    // From here the sink refuses writes, so the next append draws Lamport time 3 and then fails.
    // The writer's count must stay at 1, so that the following entry becomes 2 and leaves no gap.
    pageSink->failing = true;
    EXPECT_FALSE(pages.append("page:lost", CanvasEventOrigin::user, {12, 22}));
    EXPECT_EQ(pages.seq(), 1);
    pageSink->failing = false;
    ASSERT_TRUE(pages.append("page:2", CanvasEventOrigin::remote, {13, 23}));
    // Receiving a foreign time moves the clock past the larger of the two: its own time is 4 here,
    // 100 comes in and 101 results. The next page entry therefore gets 102.
    EXPECT_EQ(clock->receive(100), 101u);
    ASSERT_TRUE(pages.append("page:3", CanvasEventOrigin::user, {14, 24}));

    std::vector<std::pair<std::int64_t, std::uint64_t>> seen;
    for (const std::string& line : pageSink->lines) {
        const auto entry = decode<PageChangeEntry>(line);
        ASSERT_TRUE(entry.has_value()) << line;
        EXPECT_EQ(entry->header.clientId, "client");
        EXPECT_EQ(entry->header.sessionId, session);
        EXPECT_EQ(entry->header.collectionSlug, "slug");
        seen.emplace_back(entry->header.seq, entry->header.lamport);
    }
    // The failed write took a Lamport time but no sequence number.
    EXPECT_EQ(seen, (std::vector<std::pair<std::int64_t, std::uint64_t>>{{1, 1}, {2, 4}, {3, 102}}));
    // The selection log numbers from 1 on its own, while its Lamport time 2 falls between those of
    // the first two page entries.
    const auto selection = decode<SelectionChangeEntry>(selectionSink->lines.at(0));
    EXPECT_EQ(selection->header.seq, 1);
    EXPECT_EQ(selection->header.lamport, 2u);
    EXPECT_NE(selection->header.id, decode<PageChangeEntry>(pageSink->lines.at(0))->header.id);
}

// Unpacks a finished stream with the zstd command-line tool, which must be installed where the
// tests run. A failed unpacking is recorded as a test failure but does not stop the caller, which
// goes on with whatever text came out.
std::vector<std::string> streamLines(const std::filesystem::path& file) {
    const auto decoded = runCommand("zstd -q -dc '" + file.string() + "'");
    EXPECT_EQ(decoded.exitCode, 0) << file;
    return completeLines(decoded.output);
}

TEST(CanvasReplayRecorderTest, RecordsASessionThatReadsBackStreamByStream) {
    const ::tamsel::testing::TempDir workspace;
    const auto assets = workspace / "assets";
    std::filesystem::create_directories(assets);
    // A clock moved by hand makes the times exact: the first change carries the start time, and
    // the ten samples lie 20 ms apart, which gives nine time deltas of 20.
    platform::ManualClock clock;
    CanvasReplayRecorderOptions options;
    options.folder = workspace / "replays" / "one";
    options.collectionSlug = "main";
    options.clientId = "client-7";
    options.clock = &clock;
    // Plays the part of storing an embedded image: it writes a file into the assets folder and
    // returns its name, whatever the input. The first canvas change below carries a data URL, and
    // its logged form must name /assets/stored.png instead.
    options.diffSanitizer.emplace(assets,
                                  [&](std::string_view, std::string_view) -> std::expected<std::string, std::string> {
                                      workspace.writeFile("assets/stored.png", "png");
                                      return std::string("stored.png");
                                  });
    auto recorder = CanvasReplayRecorder::start(options);
    ASSERT_TRUE(recorder.has_value()) << recorder.error().message();
    auto& r = **recorder;

    const std::int64_t startMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
    // The four changes from here on draw from one clock in call order, so canvas, page, selection
    // and canvas get the Lamport times 1, 2, 3 and 4, though each log numbers its own entries from
    // 1.
    r.recordCanvasChange(
        R"({"added":{"asset:a":{"typeName":"asset","type":"image","props":{"src":"data:image/png;base64,AAAA"}}}})");
    r.recordPageChange("page:2");
    r.recordSelectionChange({"shape:a", "shape:b"});
    r.recordCanvasChange(R"({"updated":{"shape:a":[{"x":1},{"x":2}]},"removed":{"shape:z":{"x":0}}})",
                         CanvasEventOrigin::remote);
    std::vector<CanvasReplayCamera> cameras;
    std::vector<std::vector<ShapePose>> motions;
    for (int i = 0; i < 10; ++i) {
        clock.advance(20ms);
        cameras.push_back({i * 3.25, -i * 1.5, 1 + i * 0.01});
        r.recordCamera(cameras.back());
        std::vector<ShapePose> poses;
        for (int s = 0; s < 3; ++s) {
            // x depends on both shape and sample, so mixed-up tracks would show: shape 2 in sample
            // 3 has x 23 and height 53.
            poses.push_back({"shape:" + std::to_string(s), 10.0 * s + i, 5.0 - i, i * 0.01, 100, 50.0 + i});
        }
        motions.push_back(poses);
        r.recordShapeMotion(poses);
    }
    r.saveSnapshot(R"({"store":{},"schema":{}})");
    const auto finished = r.finish().get();
    ASSERT_TRUE(finished.has_value()) << finished.error().message();
    // A finished recorder ignores further changes: the page log read below still holds one entry.
    // Asking it to finish a second time succeeds as well.
    r.recordPageChange("page:after-the-end");
    EXPECT_TRUE(r.finish().get().has_value());
    EXPECT_EQ(r.latestCamera(), cameras.back());

    const auto infoText = platform::readFile(r.sessionInfoURL());
    ASSERT_TRUE(infoText.has_value());
    const auto info = decode<CanvasReplaySessionInfo>(*infoText);
    ASSERT_TRUE(info.has_value()) << info.error().message();
    EXPECT_EQ(*info, r.sessionInfo());
    EXPECT_EQ(info->collectionSlug, "main");
    EXPECT_EQ(info->canvasCompression, "zstd");
    EXPECT_EQ(info->snapshotFile, "snapshot.json");
    EXPECT_EQ(platform::readFile(options.folder / *info->snapshotFile).value_or(""), R"({"store":{},"schema":{}})");

    const auto canvas = streamLines(options.folder / info->canvasEventsFile);
    ASSERT_EQ(canvas.size(), 2u);
    const auto first = decode<CanvasChangeEntry>(canvas[0]);
    const auto second = decode<CanvasChangeEntry>(canvas[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->header.seq, 1);
    EXPECT_EQ(second->header.seq, 2);
    EXPECT_EQ(first->header.lamport, 1u);
    EXPECT_EQ(second->header.lamport, 4u);
    EXPECT_EQ(first->header.sessionId, info->sessionId);
    EXPECT_EQ(first->header.clientId, "client-7");
    EXPECT_EQ(first->header.tMonoMs, startMs);
    EXPECT_EQ(second->header.origin, CanvasEventOrigin::remote);
    // The record ids gather the updated and the removed records of the diff: shape:a from the one,
    // shape:z from the other.
    EXPECT_EQ(second->recordIds, (std::vector<std::string>{"shape:a", "shape:z"}));
    EXPECT_EQ(canvas[0].find("data:"), std::string::npos);
    EXPECT_NE(canvas[0].find(R"("src":"/assets/stored.png")"), std::string::npos);

    const auto pages = streamLines(options.folder / *info->pageChangesFile);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(decode<PageChangeEntry>(pages[0])->header.lamport, 2u);
    const auto selections = streamLines(options.folder / *info->selectionChangesFile);
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(decode<SelectionChangeEntry>(selections[0])->selectedShapeIds,
              (std::vector<std::string>{"shape:a", "shape:b"}));

    // The chunks give back every sample, quantized, from their start values and deltas.
    const auto cameraLines = streamLines(options.folder / info->cameraChunksFile);
    ASSERT_EQ(cameraLines.size(), 1u);
    const auto camera = decode<CameraChunkV1>(cameraLines[0]);
    ASSERT_TRUE(camera.has_value());
    ASSERT_EQ(camera->dx.size() + 1, cameras.size());
    // The running sums rebuild absolute quantized values. Each must equal the quantized original,
    // so the deltas have to be differences of quantized values; quantized differences would let
    // rounding errors add up along the chunk.
    std::int64_t x = camera->x0q, z = camera->z0q;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        if (i > 0) {
            x += camera->dx[i - 1];
            z += camera->dz[i - 1];
            EXPECT_EQ(camera->dt[i - 1], 20);
        }
        EXPECT_EQ(x, quantize(cameras[i].x, info->cameraQuantization.k));
        EXPECT_EQ(z, quantize(cameras[i].z, info->cameraQuantization.zk));
    }
    EXPECT_EQ(camera->anchors, (std::vector<ChunkAnchor>{{0, 2}}));

    const auto motionLines = streamLines(options.folder / *info->shapeMotionFile);
    ASSERT_EQ(motionLines.size(), 1u);
    const auto motion = decode<ShapeMotionChunkV1>(motionLines[0]);
    ASSERT_TRUE(motion.has_value());
    EXPECT_EQ(motion->sampleCount, 10);
    ASSERT_EQ(motion->tracks.size(), 3u);
    const double scale = info->shapeMotionQuantization->positionScale;
    for (const auto& track : motion->tracks) {
        // The index is read from the id, so the check relies on no order of the tracks: dropping
        // the six characters of "shape:" turns shape:2 into 2, the place of that pose in each
        // sample.
        const std::size_t s = std::stoul(track.shapeId.substr(6));
        std::int64_t tx = track.x0q, th = track.h0q;
        for (std::size_t i = 0; i < motions.size(); ++i) {
            if (i > 0) {
                tx += track.dx[i - 1];
                th += track.dh[i - 1];
            }
            EXPECT_EQ(tx, quantize(motions[i][s].x, scale));
            EXPECT_EQ(th, quantize(motions[i][s].h, scale));
        }
    }
}

// The first change has a string where a record must be an object. It is not logged but the second
// one is, and the failure surfaces when the recording finishes.
TEST(CanvasReplayRecorderTest, KeepsRecordingPastAnUnreadableChangeAndReportsIt) {
    const ::tamsel::testing::TempDir dir;
    CanvasReplayRecorderOptions options;
    options.folder = dir / "session";
    options.compressed = false;
    options.collectionSlug = "s";
    options.clientId = "c";
    auto recorder = CanvasReplayRecorder::start(options);
    ASSERT_TRUE(recorder.has_value());
    (*recorder)->recordCanvasChange(R"({"added":{"a":"not a record"}})");
    (*recorder)->recordCanvasChange(R"({"added":{"a":{"id":"a"}}})");
    const auto finished = (*recorder)->finish().get();
    ASSERT_FALSE(finished.has_value());
    EXPECT_NE(finished.error().message().find("Could not read a canvas change"), std::string::npos);

    const auto info = (*recorder)->sessionInfo();
    EXPECT_EQ(info.canvasCompression, "none");
    const auto lines = completeLines(platform::readFile(options.folder / info.canvasEventsFile).value_or(""));
    ASSERT_EQ(lines.size(), 1u);
    // The unreadable text used up no number, unlike a change whose reader fails on the recorder's
    // thread, so the readable change is entry 1.
    EXPECT_EQ(decode<CanvasChangeEntry>(lines[0])->header.seq, 1);

    EXPECT_FALSE(CanvasReplayRecorder::start(options).has_value()) << "the folder holds a recording already";
}

// A change whose text the recorder's thread reads; the first of a test's can hold that thread
// until released, so that what comes after it finds the queue full.
CanvasChangeReader changeOf(std::string id, std::atomic<bool>* running = nullptr,
                            std::atomic<bool>* release = nullptr) {
    // The reader runs later on another thread, so it holds its own copy of the id but raw pointers
    // to the flags; these must outlive the read.
    return [id, running, release]() -> std::expected<CanvasChangeText, std::string> {
        // Raised before the wait, so the test can tell that the thread has taken the change and is
        // busy with it.
        if (running != nullptr) running->store(true);
        while (release != nullptr && !release->load()) std::this_thread::sleep_for(1ms);
        return CanvasChangeText{R"({"added":{")" + id + R"(":{}}})", CanvasEventOrigin::user};
    };
}

// A thread that falls behind leaves changes out once its queue is full, counts them, and leaves
// their sequence numbers unused; a change read on its thread that does not read leaves one too.
TEST(CanvasReplayRecorderTest, LeavesChangesOutWhenFarBehindAndShowsTheGap) {
    const ::tamsel::testing::TempDir dir;
    CanvasReplayRecorderOptions options;
    options.folder = dir / "session";
    options.compressed = false;
    options.collectionSlug = "s";
    options.clientId = "c";
    options.queueLimitItems = 2;
    auto started = CanvasReplayRecorder::start(options);
    ASSERT_TRUE(started.has_value());
    CanvasReplayRecorder& recorder = **started;
    const auto change = [](std::string id, std::atomic<bool>* running = nullptr, std::atomic<bool>* release = nullptr) {
        return changeOf(std::move(id), running, release);
    };
    std::atomic<bool> running = false;
    std::atomic<bool> release = false;
    // The test must wait until the thread has taken this change. Until then it could still fill
    // one of the two places in the queue, and the number of changes left out would vary.
    recorder.recordCanvasChange(10, change("held", &running, &release));
    while (!running.load()) std::this_thread::sleep_for(1ms);
    recorder.recordCanvasChange(10, change("queued-1"));
    recorder.recordCanvasChange(10, change("queued-2"));
    recorder.recordCanvasChange(10, change("left-out-1"));
    // A camera sample finds the queue full as well and counts as left out, but it has no number in
    // the canvas log, so it is subtracted when a gap is worked out.
    recorder.recordCamera({1, 2, 3});
    recorder.recordCanvasChange(10, change("left-out-2"));
    EXPECT_EQ(recorder.leftOut(), 3u);
    release = true;
    // Room comes back as the thread catches up; what is asked before that is left out too.
    const auto untilTaken = [&](const std::function<void()>& ask) {
        for (std::uint64_t before = recorder.leftOut();; before = recorder.leftOut()) {
            ask();
            if (recorder.leftOut() == before) return;
        }
    };
    untilTaken([&] { recorder.recordCanvasChange(10, change("after")); });
    // If no try was refused while room was awaited, three were left out and the camera is one of
    // them, so the gap is 2 and this change gets number 4 + 2 = 6.
    const auto gapBeforeAfter = static_cast<std::int64_t>(recorder.leftOut()) - 1;  // the camera sample is no entry
    untilTaken([&] {
        // This reader is accepted but fails when it runs. It writes no entry, yet uses up a
        // number, and finish still reports success.
        recorder.recordCanvasChange(10,
                                    [] { return std::expected<CanvasChangeText, std::string>(std::unexpected("no")); });
    });
    untilTaken([&] { recorder.recordCanvasChange(10, change("last")); });
    ASSERT_TRUE(recorder.finish().get().has_value());

    const auto lines =
        completeLines(platform::readFile(options.folder / recorder.sessionInfo().canvasEventsFile).value_or(""));
    std::vector<std::pair<std::int64_t, std::string>> seen;
    for (const std::string& line : lines) {
        const auto entry = decode<CanvasChangeEntry>(line);
        ASSERT_TRUE(entry.has_value()) << line;
        seen.emplace_back(entry->header.seq, entry->diff.added.begin()->first);
    }
    // Covers the refusals of the whole run. The 6 is made of the three first entries, the numbers
    // of "after" and of the failed reader, and the step to the next one: with a gap of 2, "last"
    // is number 8.
    const auto gap = static_cast<std::int64_t>(recorder.leftOut()) - 1;
    EXPECT_EQ(seen,
              (std::vector<std::pair<std::int64_t, std::string>>{
                  {1, "held"}, {2, "queued-1"}, {3, "queued-2"}, {4 + gapBeforeAfter, "after"}, {6 + gap, "last"}}));
}

// Changes left out at the very end have no later entry to show their gap: the last of each log
// is written when the recording finishes, under the number it would have had.
TEST(CanvasReplayRecorderTest, ShowsTheGapOfChangesLeftOutAtTheEnd) {
    const ::tamsel::testing::TempDir dir;
    CanvasReplayRecorderOptions options;
    options.folder = dir / "session";
    options.compressed = false;
    options.collectionSlug = "s";
    options.clientId = "c";
    options.queueLimitItems = 1;
    auto started = CanvasReplayRecorder::start(options);
    ASSERT_TRUE(started.has_value());
    CanvasReplayRecorder& recorder = **started;
    std::atomic<bool> running = false;
    std::atomic<bool> release = false;
    recorder.recordCanvasChange(10, changeOf("held", &running, &release));
    while (!running.load()) std::this_thread::sleep_for(1ms);
    // Takes the single place in the queue while the thread is held, so everything in the loop is
    // left out: five rounds of three changes make 15.
    recorder.recordPageChange("page:0");
    for (int i = 1; i <= 5; ++i) {
        recorder.recordPageChange("page:" + std::to_string(i));
        recorder.recordSelectionChange({"shape:" + std::to_string(i)});
        recorder.recordCanvasChange(10, changeOf("change-" + std::to_string(i)));
    }
    EXPECT_EQ(recorder.leftOut(), 15u);
    // The flag must be released before finish is awaited, or the held reader would never return.
    release = true;
    ASSERT_TRUE(recorder.finish().get().has_value());
    // Finishing still writes the last change of each of the three logs, which takes 15 down to 12.
    // In the canvas log "held" has number 1 and the five changes 2 to 6, so change-5 appears as 6;
    // the selection log had no earlier entry and ends at 5.
    EXPECT_EQ(recorder.leftOut(), 12u);

    // Turns a log into pairs of sequence number and content. A file that cannot be read gives an
    // empty list, which then fails the comparison.
    const auto entries = [&](const std::string& file, const auto& what) {
        std::vector<std::pair<std::int64_t, std::string>> seen;
        for (const std::string& line : completeLines(platform::readFile(options.folder / file).value_or(""))) {
            seen.push_back(what(line));
        }
        return seen;
    };
    using Seen = std::vector<std::pair<std::int64_t, std::string>>;
    const auto info = recorder.sessionInfo();
    EXPECT_EQ(entries(info.canvasEventsFile,
                      [](const std::string& line) {
                          const auto entry = decode<CanvasChangeEntry>(line);
                          return std::pair{entry->header.seq, entry->diff.added.begin()->first};
                      }),
              (Seen{{1, "held"}, {6, "change-5"}}));
    EXPECT_EQ(entries(*info.pageChangesFile,
                      [](const std::string& line) {
                          const auto entry = decode<PageChangeEntry>(line);
                          return std::pair{entry->header.seq, entry->pageId};
                      }),
              (Seen{{1, "page:0"}, {6, "page:5"}}));
    EXPECT_EQ(entries(*info.selectionChangesFile,
                      [](const std::string& line) {
                          const auto entry = decode<SelectionChangeEntry>(line);
                          return std::pair{entry->header.seq, entry->selectedShapeIds.at(0)};
                      }),
              (Seen{{5, "shape:5"}}));
}

// A line that comes shortly after the stream's last synchronisation reaches the file once it is
// due, though no later line comes: what a killed recorder leaves then holds every line.
TEST(CanvasReplayRecorderTest, BringsLinesToTheDiskWithoutWaitingForALaterOne) {
    for (const bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        const ::tamsel::testing::TempDir dir;
        CanvasReplayRecorderOptions options;
        options.folder = dir / "session";
        options.compressed = compressed;
        options.collectionSlug = "s";
        options.clientId = "c";
        // A short interval makes the lines fall due quickly. This test does not call finish, since
        // that could hide a line that is still waiting.
        options.syncInterval = 50ms;
        auto recorder = CanvasReplayRecorder::start(options);
        ASSERT_TRUE(recorder.has_value());
        for (int i = 0; i < 3; ++i) (*recorder)->recordPageChange("page:" + std::to_string(i));

        const auto file = options.folder / *(*recorder)->sessionInfo().pageChangesFile;
        std::size_t lines = 0;
        // Polls until three lines can be read, with a limit of 30 s, so that a missing line fails
        // the check after the loop instead of hanging the test.
        for (const auto deadline = std::chrono::steady_clock::now() + 30s;
             lines < 3 && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(5ms)) {
            const std::string written = platform::readFile(file).value_or("");
            // The stream is still open, so its compressed form may have no end yet and is decoded
            // as far as it goes.
            lines = completeLines(compressed ? testing::decodeUpToTheCut(written) : written).size();
        }
        EXPECT_EQ(lines, 3u);
    }
}

}  // namespace
}  // namespace tamsel::replay
