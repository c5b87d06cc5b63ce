/*
 * Takes one job from the user's selection to its end. `run` turns the selected shapes into items
 * and a ruck, finds an executor, passes the items through the optional preprocessing stages, runs
 * the executor and, for a screenshot, hands the picture to the page. Items and steps are replaced
 * or extended from stage to stage, and the same stop token goes into each of them. A failure
 * before the executor starts takes another way out than one after it. Whatever needs the page or
 * the live settings is sent to the main thread, while the rest runs on the job's own thread.
 */
#include "generation/ruck_generation_workflow.hpp"

#include <chrono>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "canvas/model/shape_tolm.hpp"
#include "generation/job_analytics.hpp"
#include "generation/preprocessing/reference_image_preprocessor.hpp"
#include "jobs/video_ruck_parameters.hpp"
#include "platform/await_main_thread.hpp"
#include "platform/base64.hpp"
#include "platform/data_url.hpp"
#include "platform/enum_text.hpp"
#include "platform/json_record.hpp"
#include "platform/main_thread.hpp"
#include "platform/media/image_utility.hpp"
#include "records/tolm_meta.hpp"
#include "workspace/assets.hpp"
#include "workspace/local_asset_server.hpp"

namespace tamsel::generation {
using records::RuckOperation;

using jobs::failureDescription;
using jobs::RuckExecutor;
using platform::awaitMainThread;
using platform::kMainThreadAnswerLimit;
using records::APIService;
using records::Ruck;
using records::Tolm;

namespace {

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// later; until it gets a case, such a kind counts as text.
Ruck::OutputKind outputKind(RuckOperation operation) {
    switch (operation.kind()) {
        case RuckOperation::Kind::generateText:
            return Ruck::OutputKind::text;
        case RuckOperation::Kind::generateImage:
        case RuckOperation::Kind::screenshot:
            return Ruck::OutputKind::image;
        case RuckOperation::Kind::generateVideo:
        case RuckOperation::Kind::generateTransition:
            return Ruck::OutputKind::video;
        case RuckOperation::Kind::compose:
            return Ruck::OutputKind::composite;
    }
    return Ruck::OutputKind::text;
}

// A job's parameters as the workflow writes them: the video flags the executors read back, and
// the model the user chose.
struct WrittenRuckParameters {
    jobs::VideoRuckParameters video;
    std::optional<std::string> modelId;
};

constexpr auto jsonFields(std::type_identity<WrittenRuckParameters>) {
    return std::tuple{platform::inlineFields(&WrittenRuckParameters::video),
                      platform::field("modelId", &WrittenRuckParameters::modelId)};
}

// The search goes on from the place of the cut, so a piece that only forms when the two sides join
// is kept: "aabb" without "ab" gives "ab". `piece` must not be empty, since an empty one is found
// at each position and the loop would not end.
std::string removingAll(std::string text, std::string_view piece) {
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) {
        text.erase(at, piece.size());
    }
    return text;
}

}  // namespace

canvas::page::functions::KivoCreateTldrawImageShape::Arguments ScreenshotPlacement::pageArguments() const {
    canvas::page::AssetSource source{.type = canvas::page::AssetSourceType::dataUrl,
                                     .src = "data:" + mimeType + ";base64," + base64Payload,
                                     .mimeType = mimeType};
    // The URL of a stored file wins over the inline data, which keeps the picture's bytes out of
    // the page call. Without one, the whole base64 payload travels in the arguments.
    if (assetURL) source = {.type = canvas::page::AssetSourceType::assetUrl, .src = *assetURL, .mimeType = mimeType};
    return {.source = std::move(source),
            .name = name,
            .x = x,
            .y = y,
            .width = width,
            .height = height,
            .interactionId = interactionId,
            .isPlaceholder = false,
            .placeholderSized = false,
            .parentId = std::nullopt,
            .pageId = std::nullopt};
}

std::string RuckGenerationWorkflow::makeParametersJSON(RuckOperation operation,
                                                       const std::optional<std::string>& model) {
    // The image count matters for transitions alone: one with 2 images sets only `forceDualImage`,
    // one with 3 only `forceTripleImage`, and any other count or operation leaves both false.
    const bool transition = operation.kind() == RuckOperation::Kind::generateTransition;
    const WrittenRuckParameters parameters{{.forceDualImage = transition && operation.imageCount() == 2,
                                            .forceTripleImage = transition && operation.imageCount() == 3},
                                           model};
    const auto text = platform::writeJson(platform::jsonOf(parameters));
    // An empty object stands in when writing fails, so `parametersJSON` still parses.
    return text ? *text : "{}";
}

Ruck RuckGenerationWorkflow::makeRuck(RuckOperation operation, APIService service,
                                      const std::optional<std::string>& model,
                                      const canvas::SelectionContext& selection, const std::vector<Tolm>& items) {
    Ruck ruck;
    ruck.id = platform::Uuid::random();
    // Drawn apart from the ruck's id. The screenshot's name and its page call are built from this
    // one.
    ruck.interactionId = platform::Uuid::random();
    ruck.mode =
        service == APIService::screenshot || service == APIService::compose ? Ruck::Mode::local : Ruck::Mode::api;
    ruck.provider = records::ruckProvider(service);
    ruck.outputKind = outputKind(operation);
    // These are the ids of the selection's own items, in selection order; `run` does not rewrite
    // the list when preprocessing replaces the items.
    for (const Tolm& item : items) ruck.inputTolmIDs.push_back(item.id);
    ruck.parametersJSON = makeParametersJSON(operation, model);
    ruck.state = Ruck::State::pending;
    // Kept from the start of the job, so that a screenshot lands beside the shapes it was made
    // from even if the user selects something else meanwhile.
    ruck.selectionGeometry = selection.selectionGeometry;
    return ruck;
}

void RuckGenerationWorkflow::run(RuckOperation operation, APIService service, const std::optional<std::string>& model,
                                 const canvas::SelectionContext& selection, const CurrentSelection& currentSelection,
                                 std::stop_token stop) const {
    std::vector<Tolm> items = canvas::makeTolms(selection.shapes);
    Ruck ruck = makeRuck(operation, service, model, selection, items);
    ruck.highFidelity = highFidelity;
    // What the job's failure may tell analytics is cleaned of the job's prompts and input paths,
    // those of the selection and those preprocessing gave its items.
    JobAnalytics report(services.analytics, ruck.provider, ruck.outputKind, workspace.folderURL);
    report.learn(items);
    const auto logFailure = [&](const std::string& error) {
        logger.error(fmt::format("❌ Error during ruck execution: {}", error));
    };
    // `endEarly` reads this, the items and the ruck by reference, so a job that fails in the
    // second stage still hands over what the first one did.
    std::vector<records::PreprocessingStep> steps;
    // A job that ends before its executor runs still gets its folder, manifest and failure event.
    const auto endEarly = [&](records::ErrorValue error) {
        // Nothing goes to `report` here: `started` has not been sent yet, so an early end sends
        // neither a start nor a failure through it.
        const jobs::RuckFailure ended = jobs::endBeforeExecution(ruck, items, workspace, false, steps, std::move(error),
                                                                 coordinator, stop, services.copyOptions);
        logFailure(failureDescription(ended));
    };

    // Looked up before preprocessing, so that a service without an executor costs no work on the
    // inputs. A workflow without a registry ends the same way.
    std::unique_ptr<RuckExecutor> executor = services.registry ? services.registry->makeExecutor(service) : nullptr;
    if (!executor) {
        endEarly(records::ErrorValue{
            fmt::format("No RuckExecutor registered for provider {}", records::displayName(service)),
            "RuckGenerationWorkflow", -1});
        return;
    }

    if (ruck.provider != Ruck::Provider::screenshot) {
        if (services.transfigure) {
            auto transfigured = services.transfigure(items, workspace, preprocessingBackground, stop);
            if (!transfigured) {
                endEarly(std::move(transfigured.error()));
                return;
            }
            items = std::move(transfigured->tolms);
            steps = std::move(transfigured->steps);
            report.learn(items);
        }
        // Works on the items the first stage made, so the order of the two stages matters.
        if (services.referenceImages) {
            auto normalised = services.referenceImages(items, workspace, ruck, preprocessingBackground, stop);
            if (!normalised) {
                endEarly(std::move(normalised.error()));
                return;
            }
            // Success with an empty optional means there was nothing to change: items and steps
            // stay as they are. Otherwise the new steps are appended, so the list shows both
            // stages in the order they ran.
            if (*normalised) {
                items = std::move((*normalised)->tolms);
                report.learn(items);
                steps.insert(steps.end(), (*normalised)->steps.begin(), (*normalised)->steps.end());
            }
        }
    }

    // Sent only once preprocessing is over; what follows reports either `failed` or `succeeded` to
    // match it.
    report.started();
    // `steps` is moved away here, so `endEarly`, which reads it, must not be called from this
    // point on.
    auto results = executor->run(ruck, items, workspace, false, std::move(steps), coordinator, stop,
                                 services.copyOptions, *services.clock);
    if (!results) {
        const std::string description = failureDescription(results.error());
        report.failed(description);
        logFailure(description);
        return;
    }
    report.succeeded();
    // Reached by each job that succeeds; `screenshotPlacement` turns away those that are no
    // screenshot.
    placeScreenshotResult(*results, ruck, currentSelection, stop);
}

void RuckGenerationWorkflow::placeScreenshotResult(const std::vector<Tolm>& items, const Ruck& ruck,
                                                   const CurrentSelection& currentSelection,
                                                   std::stop_token stop) const {
    auto placement = screenshotPlacement(items, ruck, currentSelection, stop);
    if (!placement || !services.callPage) {
        return;
    }
    // A URL is of use to the page only while the asset server answers, so without a running one
    // the picture stays inline.
    if (services.assets != nullptr && services.assets->isRunning()) {
        placement->assetURL = storeScreenshot(*placement);
    }
    // The closure owns copies of the function and its arguments, so it can run after this workflow
    // is gone. The job does not wait for the page.
    platform::MainThread::post([call = services.callPage, arguments = placement->pageArguments()] { call(arguments); });
}

std::optional<ScreenshotPlacement> RuckGenerationWorkflow::screenshotPlacement(const std::vector<Tolm>& items,
                                                                               const Ruck& ruck,
                                                                               const CurrentSelection& currentSelection,
                                                                               std::stop_token stop) const {
    // Only the first output is looked at, and it must be an image; further outputs are not placed.
    if (ruck.provider != Ruck::Provider::screenshot || items.empty() || !ruck.interactionId ||
        items.front().kind != Tolm::Kind::image) {
        return std::nullopt;
    }
    const Tolm& item = items.front();
    ScreenshotPlacement placement;
    // Asked for after the checks above, because it may have to wait for the main thread.
    const records::Point point = screenshotPlacementPoint(ruck, currentSelection, stop);
    placement.x = point.x;
    placement.y = point.y;
    placement.interactionId = *ruck.interactionId;
    // An interaction id whose text begins with 3f2a9c gives "screenshot_3f2a9c.png".
    placement.name = "screenshot_" + ruck.interactionId->text().substr(0, 6) + ".png";
    if (const auto components = platform::DataURLComponents::parse(item.dataRef)) {
        placement.mimeType = components->mimeType;
        placement.base64Payload = components->base64Payload;
    } else {
        // Anything that does not parse as a data URL is taken for bare PNG base64. The prefix is
        // stripped because `pageArguments` and `storeScreenshot` each put one in front of the
        // payload again.
        placement.mimeType = "image/png";
        placement.base64Payload = removingAll(item.dataRef, "data:image/png;base64,");
    }
    const auto width = records::metaKey::width(item.meta);
    const auto height = records::metaKey::height(item.meta);
    std::optional<platform::PixelSize> pixels;
    // The picture is decoded only when a size is missing from the metadata. If just one of the two
    // is known it is not used, and both are measured, so that width and height come from the same
    // source.
    if (!width || !height) {
        if (const auto bytes = platform::base64Decode(placement.base64Payload)) {
            pixels = platform::ImageUtility::pixelSize(*bytes);
        }
    }
    if (width && height) {
        // Half the pixel size on the page: a picture of 1600 by 900 pixels is placed 800 wide and
        // 450 high.
        placement.width = *width * 0.5;
        placement.height = *height * 0.5;
    } else if (pixels) {
        placement.width = pixels->width * 0.5;
        placement.height = pixels->height * 0.5;
    } else {
        // No size in the metadata, and none to be had from the payload: a fixed square, used as it
        // stands and not halved.
        placement.width = 1024;
        placement.height = 1024;
    }
    return placement;
}

// Uses `services.assets` without a check, so it may be called only once that is known to be set,
// as `placeScreenshotResult` makes sure. A failed save does not fail the job: the empty result
// leaves `assetURL` unset.
std::optional<std::string> RuckGenerationWorkflow::storeScreenshot(const ScreenshotPlacement& placement) const {
    // The job's own copy goes with its outputs folder when the job ends; the picture is kept as a
    // file of the workspace's assets, as the page's other media are.
    const workspace::WorkspaceAssetManager assets(workspace);
    const std::string dataURL = "data:" + placement.mimeType + ";base64," + placement.base64Payload;
    // The name goes in without its extension: "screenshot_3f2a9c.png" is saved under
    // "screenshot_3f2a9c".
    const auto saved = assets.saveAsset(std::filesystem::path(placement.name).stem().string(), dataURL);
    if (!saved) {
        logger.error(fmt::format("Failed to store the screenshot {} in the assets: {}; it is placed inline",
                                 placement.name, saved.error().message()));
        return std::nullopt;
    }
    // Built from the file name the save reports and not from `placement.name`, as the two need not
    // be the same.
    return services.assets->assetURL(saved->filename);
}

// Tries three sources in turn: the geometry kept in the ruck, the selection as it is now, and a
// fixed point. It always gives a point, because the job has already succeeded and its picture
// still has to go somewhere.
records::Point RuckGenerationWorkflow::screenshotPlacementPoint(const Ruck& ruck,
                                                                const CurrentSelection& currentSelection,
                                                                std::stop_token stop) const {
    const auto rightOf = [](const records::Rect& bounds) {
        // 50 units past the right edge, level with the top: bounds at x 100, y 40 and 300 wide
        // give the point (450, 40).
        return records::Point{bounds.origin.x + bounds.size.width + 50, bounds.origin.y};
    };
    if (ruck.selectionGeometry) {
        return rightOf(ruck.selectionGeometry->bounds);
    }
    logger.error("⚠️ Screenshot ruck missing geometry; falling back to live selection");
    if (currentSelection) {
        using Shapes = std::vector<canvas::TldrawShape>;
        // The selection is read on the main thread while this thread waits. `currentSelection` is
        // captured by value because the question may run after the wait was given up.
        const auto shapes =
            awaitMainThread<Shapes>([currentSelection](std::function<void(Shapes)> done) { done(currentSelection()); },
                                    stop, *services.clock, kMainThreadAnswerLimit);
        if (shapes) {
            const auto live = canvas::SelectionContext::make(*shapes);
            // An answer may still hold no geometry; then the fixed point below is used, as when no
            // answer came.
            if (live.selectionGeometry) {
                return rightOf(live.selectionGeometry->bounds);
            }
        }
    }
    logger.error("⚠️ Screenshot ruck couldn't derive geometry from live selection; using hardcoded point");
    return records::Point{200, 250};
}

RuckGenerationWorkflow::ReferenceStage RuckGenerationWorkflow::referenceImageStage(
    const clients::MediaDimensionSettings& settings, platform::Clock& clock) {
    // The stage keeps a pointer to the settings and a reference to the clock, not copies, so both
    // must outlive the returned function.
    return [settings = &settings, &clock](
               const std::vector<Tolm>& tolms, const workspace::Workspace& workspace, const Ruck& ruck,
               records::PreprocessingBackgroundMode background,
               std::stop_token stop) -> std::expected<std::optional<PreprocessedInputs>, records::ErrorValue> {
        // Most jobs have nothing to normalise: they must not wait on the main thread for settings.
        if (!ReferenceImagePreprocessor::appliesTo(tolms, ruck)) {
            return std::optional<PreprocessedInputs>();
        }
        using Configuration = std::optional<ReferenceImagePreprocessor::Configuration>;
        // The settings object outlives every job; the question may still run after its job stopped waiting.
        const auto configuration = awaitMainThread<Configuration>(
            [settings, ruck](std::function<void(Configuration)> done) {
                // `ruck` is a copy for the same reason: a late question must not reach into a job
                // that has ended.
                done(ReferenceImagePreprocessor::configuration(ruck, *settings));
            },
            stop, clock, kMainThreadAnswerLimit);
        // Tells only whether an answer came at all. An answer that holds an empty `Configuration`
        // passes this check and goes on to `preprocess`.
        if (!configuration) {
            return std::unexpected(
                records::ErrorValue{"The media settings did not answer", "ReferenceImagePreprocessor", 1});
        }
        auto result = ReferenceImagePreprocessor::preprocess(tolms, workspace, ruck, background, *configuration);
        if (!result) {
            return std::unexpected(
                records::ErrorValue{result.error().message(), "ReferenceImagePreprocessor", result.error().code});
        }
        // The error was dealt with above, so an empty value here means that preprocessing
        // succeeded and left the items alone. `run` then keeps the ones it has.
        if (!*result) {
            return std::optional<PreprocessedInputs>();
        }
        return PreprocessedInputs{std::move((*result)->tolms), std::move((*result)->steps)};
    };
}

}  // namespace tamsel::generation
