/*
 * Tests two executors: one turns a snapshot of the selected shapes into a JPEG file plus an item
 * that carries it, the other yields an empty success and a log line. A screenshot test fills the
 * shared pack and the fake coordinator first and then calls run(), which executes the job on a
 * second thread while the test thread serves main-thread work. The checks then read the returned
 * results, the output folder and the captured log.
 */
#include "generation/local_ruck_executors.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "jobs/ruck_test_support.hpp"
#include "platform/base64.hpp"
#include "platform/data_url.hpp"
#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "platform/media_types.hpp"
#include "support/temp_dir.hpp"
#include "support/test_image.hpp"

namespace tamsel::generation {
namespace {

using jobs::failureDescription;
using jobs::RuckFailure;
using jobs::SelectionSnapshotImage;
using jobs::testing::FakeCoordinator;
using records::RuckResult;
using Results = std::expected<std::vector<RuckResult>, RuckFailure>;

class ScreenshotRuckExecutorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { platform::MainThread::initialize(); }

    // The executor waits for the main thread, so it runs on a job thread of its own.
    Results run(const records::Ruck& ruck) {
        ScreenshotRuckExecutor executor(clock);
        // Starts as a success with an empty list, since a default std::expected holds a default
        // value; the job's assignment is what gives it meaning.
        Results results;
        // Set after results, so once this thread reads true, the job's write to results is visible
        // here as well.
        std::atomic<bool> done = false;
        // Declared last and so destroyed first: the destructor joins the thread while the executor
        // and the flag that the lambda uses still exist.
        std::jthread job([&] {
            results = executor.execute(pack, ruck, coordinator, {});
            done = true;
        });
        // A join here instead would block the very thread the executor is waiting for.
        EXPECT_TRUE(platform::MainThread::runUntil([&] { return done.load(); }));
        return results;
    }

    tamsel::testing::TempDir dir;
    platform::ManualClock clock;
    FakeCoordinator coordinator;
    // Members are initialised in the order they are declared, so dir has to stay above pack.
    records::RuckPack pack = [this] {
        records::RuckPack made;
        made.dir = dir.path();
        return made;
    }();
};

TEST_F(ScreenshotRuckExecutorTest, ThePictureBecomesAJpegFileAndAnItemThatCarriesTheSameBytes) {
    records::Ruck ruck;
    // The first eight digits, in upper case, end up in the file name: 1a2b3c4d gives
    // screenshot_1A2B3C4D.jpg.
    ruck.id = *platform::Uuid::parse("1a2b3c4d-0000-4000-8000-000000000001");
    pack.shapeIDs = {"shape:a", "shape:b"};
    // The page's size differs from the picture's 64 × 48, so the metadata shows which of the two
    // was recorded. Fractions are cut off, not rounded: 640.7 becomes 640.
    coordinator.snapshot = SelectionSnapshotImage{
        "data:image/png;base64," + platform::base64Encode(tamsel::testing::pngBytes(64, 48, {200, 10, 10})), 640.7,
        480.2};
    const platform::LogCapture logs;

    const Results results = run(ruck);

    ASSERT_TRUE(results.has_value()) << failureDescription(results.error());
    ASSERT_EQ(results->size(), 1u);
    const RuckResult& result = results->front();
    EXPECT_EQ(result.file, dir.path() / "outputs" / "screenshot_1A2B3C4D.jpg");
    const std::string written = dir.readFile("outputs/screenshot_1A2B3C4D.jpg");
    const platform::MediaType* type = platform::mediaTypeOfContent(written);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->mimeType, "image/jpeg");

    const records::Tolm& item = result.tolm;
    EXPECT_EQ(item.kind, records::Tolm::Kind::image);
    EXPECT_EQ(item.createdBy, ruck.id);
    ASSERT_TRUE(item.dataRef.starts_with("data:image/jpeg;base64,"));
    // 23 is the length of the prefix checked above, so what remains is the bare base64 text.
    EXPECT_EQ(platform::base64DecodeToString(item.dataRef.substr(23)), written);
    EXPECT_EQ(item.meta, (records::StringMap{{"source", "canvas_screenshot"},
                                             {"width", "640"},
                                             {"height", "480"},
                                             {"filename", "screenshot_1A2B3C4D.jpg"},
                                             {"fileURL", "file://" + result.file.string()},
                                             {"mime", "image/jpeg"}}));
    EXPECT_EQ(result.endpoint, "local://canvas");
    EXPECT_EQ(result.method, "SCREENSHOT");
    EXPECT_EQ(result.extractedFrom, "selection.snapshot");
    EXPECT_EQ(result.promptText, "Screenshot of canvas selection");
    EXPECT_EQ(result.responseText, "Canvas screenshot captured successfully");
    // nlohmann makes a brace list an object only if its elements are pairs that start with a
    // string. The outer list is therefore an object, while the two inner strings stay an array.
    EXPECT_EQ(result.request, (nlohmann::json{{"shapes", {"shape:a", "shape:b"}}}));
    EXPECT_EQ(result.response,
              (nlohmann::json{{"success", true}, {"bytes", written.size()}, {"dimensions", "640×480"}}));
    EXPECT_TRUE(logs.contains(platform::LogLevel::info, "📸 Starting screenshot capture for ruck 1A2B3C4D"));
    EXPECT_TRUE(logs.contains(platform::LogLevel::info, "📸 Saved screenshot to screenshot_1A2B3C4D.jpg, size: " +
                                                            std::to_string(written.size()) +
                                                            " bytes, dimensions: 640×480"));

    // Without a size from the page the picture's pixels count, and an empty selection is recorded
    // as such.
    pack.shapeIDs.clear();
    // The snapshot is still the one from the first run; with its size gone, the width must come
    // from the 64-pixel PNG.
    coordinator.snapshot->width.reset();
    coordinator.snapshot->height.reset();
    const Results unsized = run(ruck);
    ASSERT_TRUE(unsized.has_value());
    EXPECT_EQ(unsized->front().tolm.meta.at("width"), "64");
    EXPECT_EQ(unsized->front().request, (nlohmann::json{{"shapes", nlohmann::json::array()}}));
}

TEST_F(ScreenshotRuckExecutorTest, NoPictureOrOneThatIsNoImageFailsTheJobWithoutAFile) {
    struct Case {
        const char* name;
        std::optional<SelectionSnapshotImage> snapshot;
        const char* failure;
    };
    // Three ways to fail: no snapshot at all, base64 that does not decode, and base64 that decodes
    // to something other than a picture. The last two share one message.
    const Case cases[] = {
        {"nothing selected", std::nullopt, "An unknown error occurred: Failed to capture selection snapshot"},
        {"not base64", SelectionSnapshotImage{"data:image/png;base64,%%%", 10, 10},
         "An unknown error occurred: Failed to encode screenshot as JPEG"},
        {"no image", SelectionSnapshotImage{"data:image/png;base64," + platform::base64Encode("not a picture"), 10, 10},
         "An unknown error occurred: Failed to encode screenshot as JPEG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator.snapshot = c.snapshot;
        const platform::LogCapture logs;
        const Results results = run(records::Ruck{});
        ASSERT_FALSE(results.has_value());
        EXPECT_EQ(failureDescription(results.error()), c.failure);
        const auto outputs = dir.path() / "outputs";
        EXPECT_TRUE(!std::filesystem::exists(outputs) || std::filesystem::is_empty(outputs));
        // The log is captured anew for each case, so the last record belongs to this run. A
        // missing snapshot ends on an info record, a failed encoding on an error.
        EXPECT_EQ(logs.records("ScreenshotRuck").back().level,
                  c.snapshot ? platform::LogLevel::error : platform::LogLevel::info);
    }
}

// This executor runs directly on the test thread, without run(). An empty list counts as success
// here, and comparing the whole record list also rules out a second message in that category.
TEST(ComposeRuckExecutorTest, ProducesNothingAndSaysSoWithTheJobsId) {
    FakeCoordinator coordinator;
    records::Ruck ruck;
    ruck.id = platform::Uuid::random();
    const platform::LogCapture logs;
    const Results results = ComposeRuckExecutor{}.execute(records::RuckPack{}, ruck, coordinator, {});
    ASSERT_TRUE(results.has_value());
    EXPECT_TRUE(results->empty());
    EXPECT_EQ(logs.records("ComposeRuckExecutor"),
              (std::vector<platform::LogRecord>{{platform::LogLevel::debug, platform::Logger::defaultSubsystem(),
                                                 "ComposeRuckExecutor",
                                                 "🔧 Compose RuckExecutor stub executed for ruck: " + ruck.id.text()}}));
}

}  // namespace
}  // namespace tamsel::generation
