#pragma once

// What the OpenAI jobs (text, image, video) share around their own request: the services the
// generation jobs hand in and the start every job makes (interaction id, credential). The request
// capture and the dictionary forms are the provider request helpers' (jobs/).

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "clients/openai_runway/openai_interactor.hpp"
#include "clients/openai_runway/openai_wire.hpp"
#include "jobs/api_exchange_capture.hpp"
#include "platform/clock.hpp"
#include "records/generation_event.hpp"
#include "records/job_errors.hpp"
#include "records/openai_requests.hpp"
#include "records/ruck.hpp"
#include "records/ruck_pack.hpp"

namespace tamsel::clients {

// An error of an OpenAI job: its own checks, or what the interactor answered.
using OpenAIJobError = std::variant<OpenAIService::APIError, records::LLMError, OpenAIValidationError>;

// The status and JSON error object a failure records: an HTTP refusal gives its status and its
// body when that is a JSON object; every other error its own code and no body (a decoding failure
// still gives the reply it could not decode, when that is a JSON object).
std::pair<std::int64_t, std::optional<nlohmann::json>> openAIErrorResponseObject(const OpenAIJobError& error);

// An interactor's failure as a job error.
OpenAIJobError widen(const OpenAIInteractorError& error);

// The OpenAI errors as the exchange capture reads them: a status error keeps the reply body it
// carried, and a transfer failure the URL-loading domain and code it came with.
jobs::FailureDescription describeFailure(const OpenAIService::APIError& error);
jobs::FailureDescription describeFailure(const OpenAIValidationError& error);

// A job's failure once its request is formed, recorded in the job folder with that request (none
// when it is no JSON) and with the status and body openAIErrorResponseObject gives.
[[nodiscard]] jobs::APIExecutionError captureOpenAIJobFailure(const OpenAIJobError& error,
                                                              const records::RuckPack& pack,
                                                              const std::optional<nlohmann::json>& request,
                                                              std::string endpoint);

struct OpenAIJobServices {
    // The job's own interactor, with the credential of this moment; nothing without one.
    std::function<std::optional<OpenAIAPIInteractor>()> makeInteractor;
    // The job's image items as uploads (JPEG and PNG kept), unreadable ones left out.
    records::ImagePartConversion imageParts;
    // The job's status tracker.
    std::function<void(const records::GenerationEvent::Value&)> report;
    // Paces the waits of jobs that poll.
    platform::Clock* clock = &platform::Clock::real();
};

// The start of every OpenAI job: "Missing interaction ID" without an interaction id (nothing
// reported), else validatingGeneration and the job's interactor, whose credential values the pack
// learns (its secrets); without a credential cancelingGeneration and apiKeyMissing.
[[nodiscard]] std::expected<OpenAIAPIInteractor, records::LLMError> startOpenAIJob(const records::RuckPack& pack,
                                                                                   const records::Ruck& ruck,
                                                                                   const OpenAIJobServices& services);

}  // namespace tamsel::clients
