/*
 * Gives the OpenAI jobs one common start and one common way to turn an error into a record. A job
 * first calls startOpenAIJob, which yields an interactor or an LLMError. Later, an interactor's
 * error passes through widen into the wider job variant, and captureOpenAIJobFailure joins its
 * description with the status and body drawn from the same error.
 */
#include "clients/openai_runway/openai_job.hpp"

#include "jobs/api_exchange_capture.hpp"
#include "platform/json.hpp"

namespace tamsel::clients {

using records::GenerationEvent;
using records::LLMError;

OpenAIJobError widen(const OpenAIInteractorError& error) {
    return std::visit([](const auto& value) -> OpenAIJobError { return value; }, error);
}

jobs::FailureDescription describeFailure(const OpenAIService::APIError& error) {
    using Case = OpenAIService::APIError::Case;
    jobs::FailureDescription description{.domain = "OpenAIService.APIError",
                                         .code = static_cast<std::int64_t>(error.errorCase()),
                                         .localizedDescription = error.message()};
    if (error.errorCase() == Case::httpError || error.errorCase() == Case::jsonDecodingError) {
        description.openAIBodyData = error.data();
    }
    // Comes last because a transfer failure brings its own domain and code, which must win over
    // the ones set above.
    description.takeTransferFailure(error.underlying());
    return description;
}

jobs::FailureDescription describeFailure(const OpenAIValidationError& error) {
    // The code is the position of the alternative in the error's variant, so reordering those
    // alternatives changes the codes that get recorded.
    return jobs::FailureDescription{.domain = "OpenAIValidationError",
                                    .code = static_cast<std::int64_t>(error.value().index()),
                                    .localizedDescription = error.message()};
}

std::pair<std::int64_t, std::optional<nlohmann::json>> openAIErrorResponseObject(const OpenAIJobError& error) {
    const auto* status = std::get_if<OpenAIService::APIError>(&error);
    const bool carriesBody =
        status != nullptr && (status->errorCase() == OpenAIService::APIError::Case::httpError ||
                              status->errorCase() == OpenAIService::APIError::Case::jsonDecodingError);
    std::optional<nlohmann::json> body;
    if (carriesBody && status->data()) {
        if (auto parsed = platform::parseJson(*status->data()); parsed && parsed->is_object()) {
            body = std::move(*parsed);
        }
    }
    // A 429 whose body is a JSON object gives {429, body}; with an HTML or array body it gives
    // {429, nothing}. A decoding failure falls through and pairs its own case number with the
    // parsed body.
    if (status != nullptr && status->errorCase() == OpenAIService::APIError::Case::httpError) {
        return {status->statusCode(), std::move(body)};
    }
    return {jobs::describeFailure(error).code, std::move(body)};
}

jobs::APIExecutionError captureOpenAIJobFailure(const OpenAIJobError& error, const records::RuckPack& pack,
                                                const std::optional<nlohmann::json>& request, std::string endpoint) {
    auto [status, body] = openAIErrorResponseObject(error);
    return jobs::captureAPIExecution(jobs::describeFailure(error), pack, request, std::move(body), status,
                                     std::move(endpoint));
}

std::expected<OpenAIAPIInteractor, LLMError> startOpenAIJob(const records::RuckPack& pack, const records::Ruck& ruck,
                                                            const OpenAIJobServices& services) {
    // Checked ahead of the first report, so a refused job leaves no status event behind.
    if (!ruck.interactionId) {
        return std::unexpected(LLMError::unknown("Missing interaction ID"));
    }
    services.report(GenerationEvent::ValidatingGeneration{});
    std::optional<OpenAIAPIInteractor> interactor = services.makeInteractor();
    if (!interactor) {
        services.report(GenerationEvent::CancelingGeneration{GenerationEvent::CancelReason::missingAuthenticator});
        return std::unexpected(LLMError::apiKeyMissing());
    }
    // Registered before the interactor is handed out, so the pack knows the credential values
    // before the caller can send or record anything with them.
    pack.secrets->add(interactor->authenticator().secretValues());
    return std::move(*interactor);
}

}  // namespace tamsel::clients
