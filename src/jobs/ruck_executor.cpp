#include "jobs/ruck_executor.hpp"

#include <chrono>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "jobs/generation_status_tracker.hpp"
#include "platform/enum_text.hpp"
#include "platform/logger.hpp"
#include "platform/overloaded.hpp"
#include "platform/unicode.hpp"
#include "records/abandoned_jobs.hpp"
#include "records/generation_context.hpp"
#include "records/generation_error.hpp"
#include "records/interaction_manifest.hpp"

namespace tamsel::jobs {

using records::GenerationError;
using records::GenerationEvent;
using records::Ruck;
using records::RuckPack;
using records::RuckResult;
using records::Tolm;
namespace RuckPackFinalizer = records::RuckPackFinalizer;

namespace {

const platform::Logger& frameLogger() {
    static const platform::Logger logger(platform::Logger::defaultSubsystem("com.kivoden"), "RuckExecutor");
    return logger;
}

std::int64_t elapsedMilliseconds(platform::Clock& clock, platform::Clock::Instant start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count();
}

// How the canvas is told about a failure: the status it records, whether a retry is offered, the
// text the user reads and the error the placeholder keeps.
struct FailureReport {
    std::int64_t status = -1;
    bool retryable = false;
    std::string userText;
    GenerationError error = GenerationError::cancelled();
};

FailureReport report(const RuckFailure& failure) {
    return std::visit(
        platform::Overloaded{
            [&](const APIExecutionError& exchange) {
                const std::int64_t status = exchange.httpStatusCode;
                const bool retryable = isRetryableStatus(status);
                return FailureReport{
                    status, retryable, userMessage(status, describeFailure(exchange)),
                    GenerationError::apiError(exchange.underlyingError.errorValue(), status, retryable)};
            },
            [](const platform::Cancelled&) {
                const GenerationError cancelled = GenerationError::cancelled();
                return FailureReport{-1, false, cancelled.message(), cancelled};
            },
            [](const records::ErrorValue& error) {
                // A failed transfer or a refusal keeps its number for the retry decision; the line
                // shown stays the error's own.
                const std::int64_t status = error.jobStatus();
                const bool retryable = isRetryableStatus(status);
                return FailureReport{
                    status, retryable, userMessage(-1, describeFailure(error)),
                    GenerationError::apiError(error, status == -1 ? std::nullopt : std::optional<std::int64_t>(status),
                                              retryable)};
            },
        },
        failure);
}

// The failure with every text it carries cleaned of the job's credential values, before any of it
// is written, shown or logged: the executor may hand on what the provider quoted back.
RuckFailure withoutSecrets(RuckFailure failure, const platform::SecretRedactor& secrets) {
    return std::visit(
        platform::Overloaded{
            [&](APIExecutionError& exchange) -> RuckFailure { return redacted(std::move(exchange), secrets); },
            [](platform::Cancelled& cancelled) -> RuckFailure { return cancelled; },
            [&](records::ErrorValue& error) -> RuckFailure {
                error.description = secrets.redact(error.description);
                return std::move(error);
            },
        },
        failure);
}

// The failure's manifest: the recorded exchange for a provider failure, else what little is known.
void writeErrorManifest(const RuckPack& pack, const Ruck& ruck, const RuckFailure& failure, std::int64_t elapsedMs,
                        bool keepInputsAndOutputs) {
    std::expected<void, records::FinalizeError> written;
    if (const auto* exchange = std::get_if<APIExecutionError>(&failure)) {
        // The finaliser writes from these payloads too (blobs, and records the capture could not
        // write), so they keep the capture's promise: no credential reaches the job folder.
        const auto safe = [](const std::optional<nlohmann::json>& payload) {
            return payload ? std::optional(withoutCredentials(*payload)) : std::nullopt;
        };
        written = RuckPackFinalizer::finalize(pack, ruck, exchange->endpoint, "POST", safe(exchange->requestPayload),
                                              safe(exchange->responsePayload), "error", exchange->httpStatusCode, {},
                                              elapsedMs, exchange->message(), keepInputsAndOutputs);
    } else {
        const auto* error = std::get_if<records::ErrorValue>(&failure);
        const std::int64_t status = error != nullptr ? error->jobStatus() : -1;
        written = RuckPackFinalizer::finalize(pack, ruck, "unknown", "POST", std::nullopt, std::nullopt, "error",
                                              status, {}, elapsedMs, failureDescription(failure), keepInputsAndOutputs);
    }
    if (!written) {
        // The job's own failure matters more to the user than the record of it.
        frameLogger().error(fmt::format("❌ Could not write the error manifest of ruck {}: {}", ruck.id.text(),
                                        written.error().description));
    }
}

void reportFailure(const Ruck& ruck, const RuckFailure& failure, RuckUICoordinator& coordinator) {
    if (!ruck.interactionId) {
        return;
    }
    const std::string id = ruck.interactionId->text();
    frameLogger().info(fmt::format(
        "🔔 POSTING llmProcessingComplete notification from Ruck system (ERROR case) for interaction: {}", id));
    const FailureReport failed = report(failure);
    const auto context = records::GenerationContext::forRuck(ruck);
    const records::GenerationStatusNotifier notifier = coordinator.statusNotifier();
    notifier.statusEvents().send(records::GenerationStatusEvent{
        *ruck.interactionId, *context, GenerationEvent{GenerationEvent::GenerationFailed{failed.error}},
        failed.userText});
    notifier.processingEvents().send(records::ProcessingComplete{
        .interactionId = *ruck.interactionId,
        .status = records::ProcessingComplete::Status::error,
        .responseText = std::nullopt,
        .failure = records::ProcessingComplete::Failure{failureDescription(failure), failed.userText, failed.retryable,
                                                        std::string(platform::rawValue(ruck.provider))},
    });
}

// The one report of a job's success: the canvas gets the first item (unless the executor's results
// reach the canvas another way), and the job's listeners the end of its processing.
void reportSuccess(const Ruck& ruck, const RuckResult* first, bool announceToCanvas, RuckUICoordinator& coordinator) {
    if (!ruck.interactionId) {
        return;
    }
    frameLogger().info(fmt::format("🔔 POSTING llmProcessingComplete notification from Ruck system for interaction: {}",
                                   ruck.interactionId->text()));
    const records::GenerationStatusNotifier notifier = coordinator.statusNotifier();
    if (first && announceToCanvas) {
        const auto context = records::GenerationContext::forRuck(ruck);
        const GenerationEvent complete{GenerationEvent::GenerationComplete{first->tolm}};
        // The text of a completion names no model.
        notifier.statusEvents().send(records::GenerationStatusEvent{*ruck.interactionId, *context, complete,
                                                                    statusText(complete, *context, "")});
    }
    notifier.processingEvents().send(records::ProcessingComplete{
        .interactionId = *ruck.interactionId,
        .status = records::ProcessingComplete::Status::success,
        .responseText = first ? first->responseText : std::nullopt,
        .failure = std::nullopt,
    });
}

// The folder of a job whose inputs could not be gathered, which still receives its manifest.
RuckPack barePack(const Ruck& ruck, const workspace::Workspace& workspace,
                  std::vector<records::PreprocessingStep> preprocessingSteps) {
    RuckPack pack;
    if (ruck.interactionId) {
        pack.dir = workspace.interactionsFolder() / records::packFolderName(*ruck.interactionId);
    }
    pack.preprocessingSteps = std::move(preprocessingSteps);
    return pack;
}

// A job that ends before or instead of its provider work: recorded and reported like any other.
RuckFailure endUnexecuted(const RuckPack& pack, const Ruck& ruck, RuckFailure failure, bool keepInputsAndOutputs,
                          RuckUICoordinator& coordinator, const std::stop_token& stop) {
    if (stop.stop_requested()) {
        failure = platform::Cancelled{};
    }
    writeErrorManifest(pack, ruck, failure, 0, keepInputsAndOutputs);
    reportFailure(ruck, failure, coordinator);
    return failure;
}

}  // namespace

std::string failureDescription(const RuckFailure& failure) {
    return std::visit(platform::Overloaded{
                          [](const APIExecutionError& exchange) { return exchange.message(); },
                          [](const platform::Cancelled&) { return GenerationError::cancelled().message(); },
                          [](const records::ErrorValue& error) { return error.description; },
                      },
                      failure);
}

std::expected<std::vector<Tolm>, RuckFailure> RuckExecutor::run(
    const Ruck& ruck, const std::vector<Tolm>& inputs, const workspace::Workspace& workspace, bool keepInputsAndOutputs,
    std::vector<records::PreprocessingStep> preprocessingSteps, RuckUICoordinator& coordinator, std::stop_token stop,
    records::InputCopyOptions copyOptions, platform::Clock& clock) {
    copyOptions.stop = stop;
    // The folder is this job's until its manifest says how the job ended: a start-up that finds it
    // "running" meanwhile, in this process or another, leaves it alone.
    std::optional<records::RunningJobs::Claim> claim;
    if (ruck.interactionId) {
        claim.emplace(coordinator.runningJobs().claim(
            *ruck.interactionId, workspace.interactionsFolder() / records::packFolderName(*ruck.interactionId), stop));
    }
    auto pack = RuckPack::build(ruck, inputs, workspace.folderURL, preprocessingSteps, copyOptions);
    if (!pack) {
        return std::unexpected(endUnexecuted(
            barePack(ruck, workspace, std::move(preprocessingSteps)), ruck,
            records::ErrorValue{pack.error().description, "RuckPack", static_cast<std::int64_t>(pack.error().kind)},
            keepInputsAndOutputs, coordinator, stop));
    }
    if (auto initial = RuckPackFinalizer::writeInitialManifest(*pack, ruck); !initial) {
        return std::unexpected(endUnexecuted(*pack, ruck,
                                             records::ErrorValue{initial.error().description, "RuckPackFinalizer", -1},
                                             keepInputsAndOutputs, coordinator, stop));
    }
    if (ruck.interactionId) {
        coordinator.statusNotifier().processingEvents().send(
            records::ProcessingComplete{.interactionId = *ruck.interactionId});
    }
    const auto start = clock.now();
    // Every executor sends the prompt in some form (JSON, a multipart field, a task body), and the
    // job records it afterwards: text that is no UTF-8 (half an emoji from the page) would be sent
    // and paid for by a form that carries any bytes and then fail the record, so no executor sees it.
    std::expected<std::vector<RuckResult>, RuckFailure> results =
        platform::isValidUtf8(pack->prompt)
            ? execute(*pack, ruck, coordinator, stop)
            : std::unexpected(RuckFailure(
                  describeFailure(records::LLMError::promptPreparationFailed("the prompt is not valid UTF-8 text"))
                      .errorValue()));
    if (!results) {
        // Whatever the executor made of a stop request, the job was cancelled.
        if (stop.stop_requested()) {
            results.error() = platform::Cancelled{};
        }
        results.error() = withoutSecrets(std::move(results.error()), *pack->secrets);
        writeErrorManifest(*pack, ruck, results.error(), elapsedMilliseconds(clock, start), keepInputsAndOutputs);
        reportFailure(ruck, results.error(), coordinator);
        return std::unexpected(std::move(results.error()));
    }

    const std::int64_t elapsedMs = elapsedMilliseconds(clock, start);
    std::vector<RuckPackFinalizer::OutputEntry> entries;
    entries.reserve(results->size());
    for (const RuckResult& result : *results) {
        entries.push_back(RuckPackFinalizer::OutputEntry{result.tolm, result.file, records::fileDigestText(result.file),
                                                         ruck.id.text(), RuckPack::assetFilename(result.tolm),
                                                         result.extractedFrom, result.promptText, result.responseText});
    }
    const RuckResult* first = results->empty() ? nullptr : &results->front();
    auto finalized = RuckPackFinalizer::finalize(
        *pack, ruck, first ? first->endpoint : "unknown", first ? first->method : "POST",
        first ? std::optional<nlohmann::json>(first->request) : std::nullopt, first ? first->response : std::nullopt,
        "success", 200, entries, elapsedMs, std::nullopt, keepInputsAndOutputs);
    if (!finalized) {
        // The outputs exist and reach the canvas; only their record is missing.
        frameLogger().error(fmt::format("❌ Could not write the final manifest of ruck {}: {}", ruck.id.text(),
                                        finalized.error().description));
    }
    reportSuccess(ruck, first, announcesCompletion(), coordinator);
    std::vector<Tolm> items;
    items.reserve(results->size());
    for (RuckResult& result : *results) {
        items.push_back(std::move(result.tolm));
    }
    return items;
}

RuckFailure endBeforeExecution(const Ruck& ruck, const std::vector<Tolm>& inputs, const workspace::Workspace& workspace,
                               bool keepInputsAndOutputs, std::vector<records::PreprocessingStep> preprocessingSteps,
                               RuckFailure failure, RuckUICoordinator& coordinator, std::stop_token stop,
                               records::InputCopyOptions copyOptions) {
    copyOptions.stop = stop;
    auto pack = RuckPack::build(ruck, inputs, workspace.folderURL, preprocessingSteps, copyOptions);
    return endUnexecuted(pack ? *pack : barePack(ruck, workspace, std::move(preprocessingSteps)), ruck,
                         std::move(failure), keepInputsAndOutputs, coordinator, stop);
}

}  // namespace tamsel::jobs
