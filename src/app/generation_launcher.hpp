#pragma once

// Starts generations on the canvas's current selection: a service's job through the executor
// registry, or a model of the provider library's catalogue. Each job runs on a thread of its own,
// so the main thread never waits for a provider; its progress and its result go out on the
// application's status notifier (the services'), which the canvas follows, as every job's do.
//
//   GenerationLauncher launcher{services, coordinator, owners.runningJobs};
//   launcher.generate(RuckOperation::generateImage(), APIService::gemini, std::nullopt);
//   launcher.generate(tolms::ModelRegistry::model("seedream"));
//
// Main thread. Destroying the launcher calls off the jobs still running and waits for them; what
// they posted to the main thread before they ended does nothing once it is gone.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "canvas/bridge/canvas_web_view.hpp"
#include "generation/application_services.hpp"
#include "generation/ruck_generation_workflow.hpp"
#include "jobs/ruck_ui_coordinator.hpp"
#include "platform/thread_owner.hpp"
#include "platform/weak_self.hpp"
#include "records/abandoned_jobs.hpp"
#include "records/api_service.hpp"
#include "records/ruck_operation.hpp"
#include "tolms/models/model.hpp"

namespace tamsel::app {

class GenerationLauncher {
public:
    // What the application adds to the jobs when it has it; each left empty is skipped.
    struct Stages {
        generation::RuckGenerationWorkflow::TransfigureStage transfigure;
        generation::GenerationAnalytics* analytics = nullptr;
    };

    // `services`, `coordinator` and `runningJobs` (the process's table, in which each job claims
    // its folder) must outlive the launcher.
    GenerationLauncher(generation::ApplicationServices& services, canvas::CanvasWebView::Coordinator& coordinator,
                       records::RunningJobs& runningJobs, Stages stages);
    GenerationLauncher(generation::ApplicationServices& services, canvas::CanvasWebView::Coordinator& coordinator,
                       records::RunningJobs& runningJobs)
        : GenerationLauncher(services, coordinator, runningJobs, Stages{}) {}
    ~GenerationLauncher();
    GenerationLauncher(const GenerationLauncher&) = delete;
    GenerationLauncher& operator=(const GenerationLauncher&) = delete;

    // Starts the operation on the service (with the chosen model, if any) over the selection as it
    // is now. Fails with the reason when nothing can start: no workspace is open, or the
    // application is quitting.
    std::expected<void, std::string> generate(records::RuckOperation operation, records::APIService service,
                                              std::optional<std::string> model);
    // Starts a library model over the selection as it is now; fails as the other does, and for no
    // model.
    std::expected<void, std::string> generate(std::shared_ptr<const tolms::Model> model);

    // Calls off every running job; later starts fail. The jobs end as cancelled ones.
    void cancelAll();
    // How many jobs have not ended yet.
    std::size_t runningJobs() const { return jobs_.running(); }

private:
    std::expected<void, std::string> start(std::function<void(std::stop_token)> job);

    generation::ApplicationServices& services_;
    canvas::CanvasWebView::Coordinator& coordinator_;
    // What the jobs are handed: the services' notifier, the canvas's screenshots and the table of
    // running jobs.
    jobs::JobCoordinator jobCoordinator_;
    Stages stages_;
    bool cancelled_ = false;
    // What the jobs post to the main thread reaches the canvas through this, only while the launcher
    // lives.
    platform::WeakSelf<GenerationLauncher> self_{this};
    // Last: destroyed first, so no job outlives what it uses.
    platform::ThreadOwner jobs_;
};

}  // namespace tamsel::app
