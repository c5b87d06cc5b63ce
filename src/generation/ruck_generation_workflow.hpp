#pragma once

// What pressing Generate starts: the selection becomes input items and one job (a Ruck), the
// service's executor is made, the inputs are preprocessed (not for screenshots), and the job runs
// in the frame. Results reach the canvas through the executors' status events, except a
// screenshot's picture, which the workflow places next to the selection itself.
//
//   RuckGenerationWorkflow workflow{workspace, coordinator, background, logger, services};
//   workflow.run(RuckOperation::generateImage(), APIService::gemini, std::nullopt, snapshot, liveSelection, stop);
//
// `run` blocks: call it on the job's own worker thread. It goes to the main thread only to read the
// live selection and to call the page.

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "canvas/model/page_contract.hpp"
#include "canvas/model/selection_context.hpp"
#include "canvas/model/shape.hpp"
#include "clients/google/media_dimension_settings.hpp"
#include "generation/ruck_executor_registry.hpp"
#include "jobs/ruck_executor.hpp"
#include "jobs/ruck_ui_coordinator.hpp"
#include "platform/clock.hpp"
#include "platform/logger.hpp"
#include "records/api_service.hpp"
#include "records/error_value.hpp"
#include "records/input_copier.hpp"
#include "records/preprocessing.hpp"
#include "records/ruck.hpp"
#include "records/ruck_operation.hpp"
#include "records/tolm.hpp"
#include "workspace/workspace.hpp"

namespace tamsel::workspace {
class LocalAssetServer;
}  // namespace tamsel::workspace

namespace tamsel::generation {
using records::RuckOperation;

// The three moments of a job the application counts. The shell implements it.
class GenerationAnalytics {
public:
    virtual ~GenerationAnalytics() = default;
    virtual void ruckStarted(records::Ruck::Provider provider, records::Ruck::OutputKind outputKind) = 0;
    virtual void ruckSucceeded(records::Ruck::Provider provider, records::Ruck::OutputKind outputKind) = 0;
    virtual void ruckFailed(records::Ruck::Provider provider, records::Ruck::OutputKind outputKind,
                            const std::string& error) = 0;
};

// The items after a preprocessing stage, with the steps it recorded.
struct PreprocessedInputs {
    std::vector<records::Tolm> tolms;
    std::vector<records::PreprocessingStep> steps;
};

// Where a screenshot's picture goes on the page, and what it is.
struct ScreenshotPlacement {
    std::string mimeType;
    std::string base64Payload;
    std::string name;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    platform::Uuid interactionId;
    // The address the asset server serves the picture's copy in the workspace's assets at; without
    // one the page gets the picture inline.
    std::optional<std::string> assetURL;

    // The arguments of the page's image-shape function.
    canvas::page::functions::KivoCreateTldrawImageShape::Arguments pageArguments() const;
};

struct RuckGenerationWorkflow {
    // The crop, flip and rotation stage; fails when an image cannot be decoded or encoded.
    using TransfigureStage = std::function<std::expected<PreprocessedInputs, records::ErrorValue>(
        const std::vector<records::Tolm>& tolms, const workspace::Workspace& workspace,
        records::PreprocessingBackgroundMode background, std::stop_token stop)>;
    // The reference image normalisation; nothing when it changed nothing.
    using ReferenceStage = std::function<std::expected<std::optional<PreprocessedInputs>, records::ErrorValue>(
        const std::vector<records::Tolm>& tolms, const workspace::Workspace& workspace, const records::Ruck& ruck,
        records::PreprocessingBackgroundMode background, std::stop_token stop)>;
    // Main thread: the shapes selected on the canvas now. It may be asked after the job stopped
    // waiting and its canvas is gone, so it reaches the canvas only through a weak reference.
    using CurrentSelection = std::function<std::vector<canvas::TldrawShape>()>;
    // Main thread: calls the page's image-shape function. The job posts it there, where it may
    // arrive after its canvas is gone, so it reaches the canvas only while that lives
    // (platform::WeakSelf::guard).
    using PageCall = std::function<void(const canvas::page::functions::KivoCreateTldrawImageShape::Arguments&)>;

    // What the workflow uses besides the job; each stage left empty is skipped.
    struct Services {
        // The application's is ApplicationServices::registry; without one a job has no executor.
        RuckExecutorRegistry* registry = nullptr;
        TransfigureStage transfigure;
        ReferenceStage referenceImages;
        GenerationAnalytics* analytics = nullptr;
        PageCall callPage;
        // A screenshot is copied into the workspace's assets and placed by its address on this server,
        // as every other result is; without one running it is placed inline.
        const workspace::LocalAssetServer* assets = nullptr;
        // Where input files may come from (the asset server's port, allowed folders).
        records::InputCopyOptions copyOptions;
        platform::Clock* clock = &platform::Clock::real();
    };

    workspace::Workspace workspace;
    jobs::RuckUICoordinator& coordinator;
    records::PreprocessingBackgroundMode preprocessingBackground = records::PreprocessingBackgroundMode::transparent;
    platform::Logger logger{platform::Logger::defaultSubsystem(), "RuckGenerationWorkflow"};
    Services services;
    // The resolution the toolbar showed when the person asked for the job: the job keeps it, however
    // long its preparation takes and whatever the toolbar shows meanwhile. Nothing: the job reads
    // the setting as it runs.
    std::optional<bool> highFidelity;

    // Never fails towards the caller: every failure, also one before the executor runs, ends with
    // the job's folder, its error manifest and its failure event; it is logged and, once the job
    // started, counted.
    void run(RuckOperation operation, records::APIService service, const std::optional<std::string>& model,
             const canvas::SelectionContext& selection, const CurrentSelection& currentSelection,
             std::stop_token stop = {}) const;

    // {"forceDualImage":…,"forceTripleImage":…} plus "modelId" when a model was chosen.
    static std::string makeParametersJSON(RuckOperation operation, const std::optional<std::string>& model);
    // The job for the operation on the selection's items.
    static records::Ruck makeRuck(RuckOperation operation, records::APIService service,
                                  const std::optional<std::string>& model, const canvas::SelectionContext& selection,
                                  const std::vector<records::Tolm>& items);

    // Places a screenshot job's picture; anything else, or a result that is no image, places nothing.
    void placeScreenshotResult(const std::vector<records::Tolm>& items, const records::Ruck& ruck,
                               const CurrentSelection& currentSelection, std::stop_token stop = {}) const;
    // The served address of the placement's picture, stored in the workspace's assets; nothing, and
    // the reason logged, when it cannot be stored.
    std::optional<std::string> storeScreenshot(const ScreenshotPlacement& placement) const;
    // The picture's place and size, or nothing when there is nothing to place.
    std::optional<ScreenshotPlacement> screenshotPlacement(const std::vector<records::Tolm>& items,
                                                           const records::Ruck& ruck,
                                                           const CurrentSelection& currentSelection,
                                                           std::stop_token stop = {}) const;
    // 50 units right of the selection, top-aligned: from the job's geometry, else from the live
    // selection, else (200, 250).
    records::Point screenshotPlacementPoint(const records::Ruck& ruck, const CurrentSelection& currentSelection,
                                            std::stop_token stop = {}) const;

    // The reference image preprocessing over the user's media settings, which are read on the main
    // thread for each job (`settings` must outlive the stage).
    static ReferenceStage referenceImageStage(const clients::MediaDimensionSettings& settings,
                                              platform::Clock& clock = platform::Clock::real());
};

}  // namespace tamsel::generation
