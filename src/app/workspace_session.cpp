#include "app/workspace_session.hpp"

#include <cstddef>
#include <string>
#include <utility>

#include "canvas/model/canvas_state_model.hpp"
#include "platform/background.hpp"
#include "platform/logger.hpp"
#include "platform/resources.hpp"
#include "records/abandoned_jobs.hpp"
#include "records/pending_results.hpp"

namespace tamsel::app {

namespace {

const platform::Logger& logger() {
    static const platform::Logger instance{platform::Logger::defaultSubsystem(), "KivodenApp"};
    return instance;
}

// The workspace the user chose (or the default one), with its folders made and the jobs that the
// last run's end cut short ended off the main thread, and the asset server serving it.
workspace::Workspace openWorkspace(platform::SettingsStore& userDefaults, workspace::LocalAssetServer& assets,
                                   records::RunningJobs& running) {
    workspace::Workspace workspace = workspace::Workspace::resolveCurrent(userDefaults);
    if (auto created = workspace.createSubfolders(); !created) {
        logger().error("Could not create the workspace folder: " + created.error().message());
    }
    // Those jobs still say "running" in their folders. A job claims its folder before it writes there,
    // so neither a job of this run nor one that another instance on the workspace runs is taken for
    // one of them.
    platform::runDetached<std::size_t>(
        [folder = workspace.interactionsFolder(), &running] {
            return records::endAbandonedJobs(folder, running).size();
        },
        [](std::size_t ended) {
            if (ended > 0) logger().info("Ended the " + std::to_string(ended) + " jobs the last run left running");
        });
    // The canvas shows the workspace's images and videos from the loopback asset server; it runs
    // before any collection loads, so that loads give the page addresses on its real port. Without
    // it the canvas still opens, only without its stored media.
    if (auto started = assets.start(workspace.folderURL); !started) {
        logger().error("Could not start the asset server: " + started.error().message());
    }
    return workspace;
}

}  // namespace

WorkspaceSession::WorkspaceSession(const ApplicationOwners& owners)
    : coordinator(owners.assetServer, owners.inProgress, owners.analyticsEvents, owners.notifications),
      workspace(openWorkspace(owners.services.userDefaults, owners.assetServer, owners.runningJobs)),
      preferences(workspace),
      collections(workspace, preferences, platform::walkthroughResources()),
      services_(owners.services),
      runningJobs_(owners.runningJobs) {
    generation::ApplicationServices& services = owners.services;
    // Jobs report on the application's notifier; their placeholders follow it.
    coordinator.generation().observe(services.statusNotifier);
    canvas::CanvasStateModel& canvasState = coordinator.canvasState();
    coordinator.setWorkspace(workspace);
    // Results that find no place wait in the workspace until their collection is open again.
    coordinator.generation().setCanvasState(&canvasState);
    coordinator.generation().setPreferences(&preferences);
    coordinator.generation().setPendingResults(
        std::make_shared<records::PendingResultTracker>(workspace.assetsFolder()));
}

void WorkspaceSession::startLauncher(GenerationLauncher::Stages stages) {
    launcher = std::make_unique<GenerationLauncher>(services_, coordinator, runningJobs_, std::move(stages));
}

}  // namespace tamsel::app
