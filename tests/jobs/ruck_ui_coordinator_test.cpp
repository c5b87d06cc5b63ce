#include "jobs/ruck_ui_coordinator.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

#include "platform/main_thread.hpp"

namespace tamsel::jobs {
namespace {

class CountingCanvas : public ScreenshotCapable {
public:
    void captureSelectionSnapshot(std::function<void(std::optional<SelectionSnapshotImage>)> done) override {
        ++asked;
        done(std::nullopt);
    }
    int asked = 0;
};

// A screenshot job takes the question on its own thread and posts it; the job can be called off and
// its coordinator destroyed before the main thread gets to it. Under AddressSanitizer, a question
// that reached the gone coordinator fails here as a use after free.
TEST(JobCoordinatorTest, ASnapshotQuestionAJobPostedAsksTheCanvasOnlyWhileTheCoordinatorLives) {
    platform::MainThread::initialize();
    for (const bool gone : {false, true}) {
        SCOPED_TRACE(gone ? "the coordinator is gone" : "the coordinator lives");
        CountingCanvas canvas;
        records::RunningJobs running;
        auto coordinator = std::make_unique<JobCoordinator>(records::GenerationStatusNotifier{}, canvas, running);
        auto ran = std::make_shared<bool>(false);
        RuckUICoordinator& asked = *coordinator;
        // Joined at once: the thread ends before the coordinator can go.
        std::thread([&asked, ran] {
            platform::MainThread::post([ask = asked.selectionSnapshotQuestion(), ran] {
                ask([](std::optional<SelectionSnapshotImage>) {});
                *ran = true;
            });
        }).join();

        if (gone) coordinator.reset();
        ASSERT_TRUE(platform::MainThread::runUntil([&] { return *ran; }));

        EXPECT_EQ(canvas.asked, gone ? 0 : 1);
    }
}

}  // namespace
}  // namespace tamsel::jobs
