#include "app/generation_launcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "canvas/bridge/own_coordinator.hpp"
#include "clients/executor_services_test_support.hpp"
#include "platform/main_thread.hpp"
#include "support/temp_dir.hpp"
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

}  // namespace
}  // namespace tamsel::app
