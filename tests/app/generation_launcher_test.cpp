#include "app/generation_launcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "canvas/bridge/own_coordinator.hpp"
#include "clients/executor_services_test_support.hpp"
#include "jobs/ruck_test_support.hpp"
#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "support/temp_dir.hpp"
#include "support/test_image.hpp"
#include "tolms/models/model_registry.hpp"

namespace tamsel::app {
namespace {

using namespace std::chrono_literals;

// A job reports on the notifier of the services the launcher was handed, never on one it asks the
// canvas for: here the canvas follows a notifier of its own and hears nothing.
TEST(GenerationLauncherTest, JobsReportOnTheNotifierOfTheServicesTheyAreHanded) {
    clients::testing::OwnExecutorServices own;
    generation::ApplicationServices services{own.services()};
    tamsel::testing::OwnCoordinator coordinator;
    tamsel::testing::TempDir folder;
    coordinator.setWorkspace(workspace::Workspace{folder.path()});

    std::mutex seen;
    std::vector<records::GenerationStatusEvent> reported;
    const platform::Subscription onServices =
        services.statusNotifier.statusEvents().subscribe([&](const records::GenerationStatusEvent& event) {
            const std::lock_guard lock(seen);
            reported.push_back(event);
        });
    std::size_t heardByCanvas = 0;
    const platform::Subscription onCanvas =
        coordinator.generation().notifier().statusEvents().subscribe([&](const records::GenerationStatusEvent&) {
            const std::lock_guard lock(seen);
            ++heardByCanvas;
        });
    {
        records::RunningJobs running;
        GenerationLauncher launcher(services, coordinator, running);
        // Without a WaveSpeed key the job is checked and then called off, with an event each time.
        ASSERT_TRUE(launcher.generate(tolms::ModelRegistry::model("seedream")).has_value());
        EXPECT_TRUE(platform::MainThread::runUntil([&] { return launcher.runningJobs() == 0; }, 30s));
    }
    const std::lock_guard lock(seen);
    EXPECT_GE(reported.size(), 2U);
    EXPECT_EQ(heardByCanvas, 0U);
}

class CountingAnalytics : public generation::GenerationAnalytics {
public:
    void ruckStarted(records::Ruck::Provider, records::Ruck::OutputKind) override {}
    void ruckSucceeded(records::Ruck::Provider, records::Ruck::OutputKind) override { ++succeeded; }
    void ruckFailed(records::Ruck::Provider, records::Ruck::OutputKind, const std::string&) override {}
    std::atomic<int> succeeded = 0;
};

// A screenshot job places its picture through a call it posts to the main thread. The workspace can
// close before the main loop runs again, taking the launcher and then the canvas with it: the call
// then reaches nothing. Without a web view, a call that reaches the page channel is logged as failed,
// which shows where it went; under AddressSanitizer, one that reached a gone canvas fails as a use
// after free.
TEST(GenerationLauncherTest, APlacementPostedByAJobReachesTheCanvasOnlyWhileTheLauncherLives) {
    platform::MainThread::initialize();
    struct Case {
        const char* name;
        bool launcherGone;
        bool canvasGone;
        bool reachesPage;
    };
    const Case cases[] = {
        {"the launcher lives", false, false, true},
        {"the launcher is gone", true, false, false},
        {"the launcher and its canvas are gone", true, true, false},
    };
    const std::string pageCall =
        "Failed to call " + std::string(canvas::page::functions::KivoCreateTldrawImageShape::kName);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::LogCapture log;
        clients::testing::OwnExecutorServices own;
        generation::ApplicationServices services{own.services()};
        // The picture is there at once, without the main thread's help.
        services.registry.registerExecutor(records::APIService::screenshot, [] {
            return std::make_unique<
                jobs::testing::ScriptedExecutor>([](const records::RuckPack& pack, const records::Ruck&,
                                                    std::stop_token) -> std::expected<std::vector<records::RuckResult>,
                                                                                      jobs::RuckFailure> {
                records::Tolm picture;
                picture.id = platform::Uuid::random();
                picture.kind = records::Tolm::Kind::image;
                picture.dataRef = "data:image/png;base64," + platform::base64Encode(tamsel::testing::pngBytes(4, 4));
                records::RuckResult result{picture, *pack.createOutputsDirectory() / "shot.png", "screenshot", "GET"};
                (void)platform::writeFileAtomically(result.file, tamsel::testing::pngBytes(4, 4));
                return std::vector{result};
            });
        });
        tamsel::testing::TempDir folder;
        records::RunningJobs running;
        CountingAnalytics analytics;
        auto coordinator = std::make_unique<tamsel::testing::OwnCoordinator>();
        coordinator->setWorkspace(workspace::Workspace{folder.path()});
        // A selection with a place on the canvas: the job asks the main thread nothing for its placement.
        coordinator->canvasState().setSelectedShapes({jobs::testing::textShape("shape:one", "a lighthouse", 0, 0)});
        auto launcher = std::make_unique<GenerationLauncher>(services, *coordinator, running,
                                                             GenerationLauncher::Stages{.analytics = &analytics});

        ASSERT_TRUE(
            launcher->generate(records::RuckOperation::screenshot(), records::APIService::screenshot, std::nullopt)
                .has_value());
        // The main loop does not run meanwhile, so the placement stays queued.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (launcher->runningJobs() != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(launcher->runningJobs(), 0U);
        ASSERT_EQ(analytics.succeeded, 1) << "the job ended before it placed its picture";
        if (c.launcherGone) launcher.reset();
        if (c.canvasGone) coordinator.reset();

        if (c.reachesPage) {
            EXPECT_TRUE(
                platform::MainThread::runUntil([&] { return log.contains(platform::LogLevel::error, pageCall); }));
        } else {
            // The placement is queued already: one turn of the loop would run it.
            (void)platform::MainThread::runUntil([] { return false; }, 100ms);
            EXPECT_FALSE(log.contains(platform::LogLevel::error, pageCall));
        }
    }
}

}  // namespace
}  // namespace tamsel::app
