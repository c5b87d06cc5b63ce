#include "clients/openai_runway/openai_job.hpp"

namespace tamsel::clients {

using generation::GenerationEvent;
using records::LLMError;

std::expected<OpenAIAPIInteractor, LLMError> startOpenAIJob(const records::Ruck& ruck,
                                                            const OpenAIJobServices& services) {
    if (!ruck.interactionId) {
        return std::unexpected(LLMError::unknown("Missing interaction ID"));
    }
    services.report(GenerationEvent::ValidatingGeneration{});
    std::optional<OpenAIAPIInteractor> interactor = services.makeInteractor();
    if (!interactor) {
        services.report(GenerationEvent::CancelingGeneration{GenerationEvent::CancelReason::missingAuthenticator});
        return std::unexpected(LLMError::apiKeyMissing());
    }
    return std::move(*interactor);
}

}  // namespace tamsel::clients
