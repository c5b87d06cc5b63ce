#pragma once

// The adapter for the Freepik API, reached with the bare key in "x-freepik-api-key". A generation
// is one JSON POST to the model's route; the task it creates is polled under a status path (the
// model's own poll path, else its submit route) until it is "COMPLETED" or "FAILED", and a
// completed task lists the URLs of its files. Inputs travel inside the bodies: nothing is uploaded.

#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "tolms/core/provider_configuration.hpp"
#include "tolms/core/url.hpp"
#include "tolms/providers/provider_adapter.hpp"
#include "tolms/run/pollable_task.hpp"
#include "tolms/run/provider.hpp"
#include "tolms/wire/freepik_records.hpp"

namespace tolms {

class FreepikProvider : public ProviderAdapter<FreepikProvider, ProviderConfiguration,
                                               PollableTask<FreepikTaskResponse, FreepikStatusResponse>> {
public:
    explicit FreepikProvider(ProviderConfiguration configuration);

    // The Freepik API host, without a path.
    static const URL& defaultBaseURL();

    ProviderType type() const override { return ProviderType::freepik; }
    std::string name() const override { return "Freepik"; }

    // Video and image models post the body their builder makes to its route and poll the task;
    // other models: modelNotSupported with the model's display name, before any request.
    [[nodiscard]] std::expected<PipelineContext, PipelineError> generateWithConfig(const ProviderModelConfig& config,
                                                                                   const PipelineContext& context,
                                                                                   std::stop_token stop) const override;

    // The catalogue's Freepik models in registry order, without a request.
    [[nodiscard]] std::expected<std::vector<ModelInfo>, PipelineError> listModels(std::stop_token stop) const override;
    // One authorised GET of a model route; any 2xx answer is a working key.
    [[nodiscard]] std::expected<void, PipelineError> validateAPIKey(std::stop_token stop) const override;

    // "x-freepik-api-key: <key>" (key source first, resolved once per call) on requests for the
    // API's host; without a key, requests pass unchanged.
    RequestModifier withAuth() const override;
    // A non-empty "x-freepik-api-key".
    bool isAuthenticated(const URLRequest& request) const override;

    // --- the task ---

    std::string taskId(const FreepikTaskResponse& submitted) const override { return submitted.data.taskId; }
    // A GET of the status path, then the task id. The status path is the model's poll path, else
    // the route its request builder names; a model with neither fails with taskFailed "No poll
    // endpoint for model" before any request.
    [[nodiscard]] std::expected<FreepikStatusResponse, HTTPError> fetchStatus(const std::string& taskId,
                                                                              const PipelineContext& context,
                                                                              std::stop_token stop) const override;
    // One URL result per entry of "generated" that is a URL, in order; none at all:
    // outputDecodingFailed "No output URLs in Freepik response".
    [[nodiscard]] std::expected<std::vector<ProviderResponse>, PipelineError> completeTask(
        const FreepikStatusResponse& status, const PipelineContext& context) const override;

private:
    [[nodiscard]] std::expected<PipelineContext, PipelineError> submitAndPoll(const ProviderModelConfig& config,
                                                                              const PipelineContext& context,
                                                                              std::stop_token stop) const;
};

}  // namespace tolms
