#pragma once

// A model picked from the provider library's catalogue runs here instead of through the executor
// registry: the selection becomes input items and the library's input bundle, the library's
// pipeline runs the model on WaveSpeed with the user's key, the job's progress reaches the canvas
// through a status tracker on the coordinator's notifier, every output becomes a media item that
// carries its content inline (a data URL or the text), and the job is recorded in the workspace's
// "interactions" folder in the same manifest format as the executor road's jobs.
//
//   TolmsGenerationWorkflow workflow{workspace, logger, TolmsGenerationWorkflow::servicesOf(services)};
//   workflow.run(tolms::ModelRegistry::model("nano-banana"), selection, coordinator);
//
// `run` blocks: call it on the job's own worker thread. It goes to the main thread only to read the
// key and the aspect ratio.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "canvas/model/selection_context.hpp"
#include "clients/google/media_dimension_settings.hpp"
#include "generation/ruck_generation_workflow.hpp"
#include "jobs/ruck_ui_coordinator.hpp"
#include "platform/clock.hpp"
#include "platform/logger.hpp"
#include "records/error_value.hpp"
#include "records/generation_context.hpp"
#include "records/interaction_manifest.hpp"
#include "records/tolm.hpp"
#include "tolms/constraints/price.hpp"
#include "tolms/core/any_sendable.hpp"
#include "tolms/core/media.hpp"
#include "tolms/core/pipeline_input.hpp"
#include "tolms/core/url.hpp"
#include "tolms/models/model.hpp"
#include "tolms/pipeline/pipeline_event.hpp"
#include "workspace/workspace.hpp"

namespace tamsel::generation {

struct ApplicationServices;

// Why a library job ended without results of its own making.
enum class TolmsGenerationError { noOutputs };

// "WaveSpeed returned no outputs".
std::string message(TolmsGenerationError error);

struct TolmsGenerationWorkflow {
    // What the workflow reads besides the job.
    struct Services {
        // Main thread: the WaveSpeed key held now; nothing when the user has none.
        std::function<std::optional<std::string>()> key;
        // Main thread: the user's aspect ratio choice.
        std::function<clients::UserAspectRatio()> aspectRatio;
        GenerationAnalytics* analytics = nullptr;
        // The adapter's API base; its own when absent.
        std::optional<tolms::URL> baseURL;
        // Where the library's files go while a job runs; the system's temporary folder when empty.
        std::filesystem::path temporaryDirectory;
        platform::Clock* clock = &platform::Clock::real();
    };

    // The application's key service and media settings (both live on the main thread).
    static Services servicesOf(ApplicationServices& services);

    workspace::Workspace workspace;
    platform::Logger logger{platform::Logger::defaultSubsystem(), "TolmsGenerationWorkflow"};
    Services services;

    // Never fails towards the caller: the outcome reaches the canvas as status events (a
    // cancellation when there is no key, else the results or the failure), the job's manifest, the
    // analytics events and one ProcessingComplete on the notifier.
    void run(const std::shared_ptr<const tolms::Model>& model, const canvas::SelectionContext& selection,
             jobs::RuckUICoordinator& coordinator, std::stop_token stop = {}) const;

    // --- the pieces of a run ---

    // Texts and the images whose bytes can be found; every other kind is left out.
    static tolms::InputBundle makeInputBundle(const std::vector<records::Tolm>& tolms,
                                              const std::filesystem::path& assetsDirectory);
    // The stored file (meta "kivoStoredFilename", else "filename", inside the assets folder only),
    // else a data URL's payload, else the contents of an http(s) URL; nothing when none yields bytes.
    static std::optional<std::string> imageData(const records::Tolm& tolm,
                                                const std::filesystem::path& assetsDirectory);
    // From the MIME type meta ("assetMimeType", else "mime"), else from the stored file name's
    // extension; the first key present decides.
    static std::optional<tolms::ImageFormat> imageFormat(const records::Tolm& tolm);
    static tolms::AspectRatio libraryAspectRatio(clients::UserAspectRatio choice);
    // The frame the placeholder is drawn for: 1024 wide (or high) for images, 1920 for videos.
    static std::pair<double, double> expectedDimensions(const tolms::Model& model, clients::UserAspectRatio choice);
    // The parameters the application sets for the models it knows; nothing for every other.
    static std::optional<tolms::AnySendable> modelParameters(const tolms::Model& model,
                                                             const tolms::AspectRatio& aspectRatio);

    // The media item of one output, labelled with the format its bytes hold. Fails for audio, and
    // with the read error for a file that cannot be read.
    using TolmFailure = std::variant<TolmsGenerationError, records::ErrorValue>;
    static std::expected<records::Tolm, TolmFailure> makeTolm(const tolms::PipelineOutput& output,
                                                              const records::GenerationContext& context,
                                                              const std::string& modelName);

    // --- the manifest ---

    // Everything the manifest of one library job records.
    struct ManifestRecord {
        records::GenerationContext context;
        std::string modelId;
        std::string modelName;
        std::vector<records::Tolm> inputs;
        std::vector<records::Tolm> outputs;
        std::vector<tolms::StepInfo> steps;
        std::optional<std::string> taskId;
        std::optional<tolms::PriceQuote> priceEstimate;
        std::optional<tolms::PriceQuote> priceActual;
        std::optional<tolms::PriceRawCharge> priceRaw;
        std::string status;  // "success" or "error"
        std::int64_t elapsedMs = 0;
        std::optional<std::string> error;
    };

    static records::InteractionManifest::Input manifestInput(std::size_t index, const records::Tolm& tolm);
    static records::InteractionManifest::Output manifestOutput(const records::Tolm& tolm,
                                                               const platform::Uuid& interactionId);
    // The manifest as written, stamped with `appVersion` ("?" when empty) and `timestamp`.
    static records::InteractionManifest makeManifest(const ManifestRecord& record, std::string_view appVersion,
                                                     records::Timestamp timestamp);
    // Writes "RUCK_<id>/RuckManifest_<id>.json" inside `interactionsDirectory`, replacing an earlier
    // one atomically. Never fails the job: a failure is logged and nothing else happens.
    static void writeManifest(const ManifestRecord& record, const std::filesystem::path& interactionsDirectory,
                              const platform::Logger& logger);
};

}  // namespace tamsel::generation
