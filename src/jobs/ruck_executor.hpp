#pragma once

// The frame every generation job runs in, whatever its provider. An executor writes only
// `execute`, the provider work, and reports its progress; `run` builds the job's folder in the
// workspace, writes the initial manifest, runs `execute` on the calling thread, records the outcome
// in the final manifest, tells the canvas once how the job ended (the failure, or the first item
// produced), and sends where the job's processing stands on the coordinator's notifier. A
// failure is cleaned of the job's credential values (the pack's secrets, which the executor fills
// once it has chosen the credential) before any of it is recorded, shown or handed back.
//
//   auto items = executor.run(ruck, inputs, workspace, false, steps, coordinator, stop);
//
// Everything blocks: call it on the job's own worker thread. Jobs may run the frame at the same
// time; each writes only into its own folder. A stop request ends the provider work at once (the
// executor checks its token) and leaves a manifest that says the job was cancelled.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "jobs/api_exchange_capture.hpp"
#include "jobs/ruck_ui_coordinator.hpp"
#include "platform/cancellation.hpp"
#include "platform/clock.hpp"
#include "records/error_value.hpp"
#include "records/input_copier.hpp"
#include "records/preprocessing.hpp"
#include "records/ruck.hpp"
#include "records/ruck_pack.hpp"
#include "records/ruck_pack_finalizer.hpp"
#include "records/tolm.hpp"
#include "workspace/workspace.hpp"

namespace tamsel::jobs {

// Why a job ended without results: a provider exchange the capture recorded in the job folder, a
// stop request, or any other error by its description, domain and code (a failed transfer is of the
// URL-loading kind and keeps its number, which becomes the job's status).
using RuckFailure = std::variant<APIExecutionError, platform::Cancelled, records::ErrorValue>;

// The failure's own text, as the manifest records it.
std::string failureDescription(const RuckFailure& failure);

class RuckExecutor {
public:
    virtual ~RuckExecutor() = default;

    // The provider work of one job: one result per produced item, or the failure. Runs on the job's
    // thread; ends promptly once `stop` is requested. The job's end is the frame's to report.
    [[nodiscard]] virtual std::expected<std::vector<records::RuckResult>, RuckFailure> execute(
        const records::RuckPack& pack, const records::Ruck& ruck, RuckUICoordinator& coordinator,
        std::stop_token stop) = 0;

    // Whether the canvas learns of a success through the job's completion event. An executor whose
    // results are placed on the canvas by its caller instead says no.
    virtual bool announcesCompletion() const { return true; }

    // The job from folder to final manifest; the produced items in the executor's order.
    // `keepInputsAndOutputs` false removes the folder's "inputs" and "outputs" after the final
    // manifest is written. `copyOptions` says where input files may come from (its token is
    // replaced by `stop`); `clock` times the job.
    [[nodiscard]] std::expected<std::vector<records::Tolm>, RuckFailure> run(
        const records::Ruck& ruck, const std::vector<records::Tolm>& inputs, const workspace::Workspace& workspace,
        bool keepInputsAndOutputs, std::vector<records::PreprocessingStep> preprocessingSteps,
        RuckUICoordinator& coordinator, std::stop_token stop = {}, records::InputCopyOptions copyOptions = {},
        platform::Clock& clock = platform::Clock::real());
};

// Ends a job that failed before an executor could run it (a preprocessing stage failed, its service
// has no executor, the main thread did not answer) the way the frame ends every failed job: its
// folder with the inputs that can be gathered, the error manifest, the failure on the canvas and
// the announcement. A stop request makes the failure a cancellation. Returns the failure recorded.
RuckFailure endBeforeExecution(const records::Ruck& ruck, const std::vector<records::Tolm>& inputs,
                               const workspace::Workspace& workspace, bool keepInputsAndOutputs,
                               std::vector<records::PreprocessingStep> preprocessingSteps, RuckFailure failure,
                               RuckUICoordinator& coordinator, std::stop_token stop = {},
                               records::InputCopyOptions copyOptions = {});

}  // namespace tamsel::jobs
