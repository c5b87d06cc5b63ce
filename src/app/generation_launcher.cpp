#include "app/generation_launcher.hpp"

#include <utility>
#include <vector>

#include "canvas/model/page_contract.hpp"
#include "canvas/model/selection_context.hpp"
#include "generation/tolms_generation_workflow.hpp"
#include "workspace/local_asset_server.hpp"

namespace tamsel::app {

GenerationLauncher::GenerationLauncher(generation::ApplicationServices& services,
                                       canvas::CanvasWebView::Coordinator& coordinator,
                                       records::RunningJobs& runningJobs, Stages stages)
    : services_(services),
      coordinator_(coordinator),
      jobCoordinator_(services.statusNotifier, coordinator, runningJobs),
      stages_(std::move(stages)) {}

GenerationLauncher::~GenerationLauncher() {
    // Joining the jobs does not reach what they already posted to the main thread: that finds the
    // token ended and leaves the canvas alone.
    self_.end();
    cancelAll();
    jobs_.stopAndJoin();
}

void GenerationLauncher::cancelAll() {
    cancelled_ = true;
    jobs_.requestStop();
}

std::expected<void, std::string> GenerationLauncher::start(std::function<void(std::stop_token)> job) {
    if (cancelled_ || !jobs_.start(std::move(job))) return std::unexpected("The application is quitting");
    return {};
}

namespace {

// The selection frozen now: the shapes (groups replaced by their leaves) and the rectangle the page
// reported for them.
canvas::SelectionContext currentSelection(canvas::CanvasStateModel& state) {
    return canvas::SelectionContext::make(state.flattenedSelectedShapes(), state.selectionBounds.get());
}

}  // namespace

std::expected<void, std::string> GenerationLauncher::generate(records::RuckOperation operation,
                                                              records::APIService service,
                                                              std::optional<std::string> model) {
    const auto& workspace = coordinator_.workspace();
    if (!workspace) return std::unexpected("No workspace is open");
    const workspace::LocalAssetServer& assets = coordinator_.assetServer();

    generation::RuckGenerationWorkflow::Services stages;
    stages.registry = &services_.registry;
    stages.transfigure = stages_.transfigure;
    stages.referenceImages = generation::RuckGenerationWorkflow::referenceImageStage(services_.mediaSettings);
    stages.analytics = stages_.analytics;
    // Posted by the job to the main thread, where it may arrive after the launcher and its canvas
    // are gone.
    stages.callPage =
        self_.guard([this](const canvas::page::functions::KivoCreateTldrawImageShape::Arguments& arguments) {
            coordinator_.channel().call<canvas::page::functions::KivoCreateTldrawImageShape>(arguments);
        });
    stages.assets = &assets;
    // The page names its files through the asset server or inside the workspace's assets.
    stages.copyOptions.assetServerPort = assets.isRunning() ? std::optional(assets.port()) : std::nullopt;
    stages.copyOptions.allowedSourceFolders = {workspace->assetsFolder()};

    // The job keeps the resolution the toolbar shows now, at the person's click.
    auto workflow = std::make_shared<generation::RuckGenerationWorkflow>(
        generation::RuckGenerationWorkflow{.workspace = *workspace,
                                           .coordinator = jobCoordinator_,
                                           .services = std::move(stages),
                                           .highFidelity = services_.toggles.hiFi().get()});
    // Asked on the main thread for a job that may have stopped waiting: once the launcher is gone,
    // nothing is selected.
    generation::RuckGenerationWorkflow::CurrentSelection live = [launcher = self_.weak()] {
        const GenerationLauncher* self = launcher.get();
        return self != nullptr ? self->coordinator_.canvasState().flattenedSelectedShapes()
                               : std::vector<canvas::TldrawShape>();
    };
    return start([workflow, operation, service, model = std::move(model),
                  selection = currentSelection(coordinator_.canvasState()),
                  live = std::move(live)](std::stop_token stop) {
        // The copy options' token is the job's own, so a cancelled job stops copying its inputs too.
        generation::RuckGenerationWorkflow job = *workflow;
        job.services.copyOptions.stop = stop;
        job.run(operation, service, model, selection, live, stop);
    });
}

std::expected<void, std::string> GenerationLauncher::generate(std::shared_ptr<const tolms::Model> model) {
    if (!model) return std::unexpected("No such library model");
    const auto& workspace = coordinator_.workspace();
    if (!workspace) return std::unexpected("No workspace is open");
    generation::TolmsGenerationWorkflow workflow{
        .workspace = *workspace, .services = generation::TolmsGenerationWorkflow::servicesOf(services_)};
    workflow.services.analytics = stages_.analytics;
    return start([workflow = std::move(workflow), model = std::move(model),
                  selection = currentSelection(coordinator_.canvasState()), &coordinator = jobCoordinator_](
                     std::stop_token stop) { workflow.run(model, selection, coordinator, stop); });
}

}  // namespace tamsel::app
