#pragma once

// Whether the toolbar's Generate action for a service and an operation is enabled on the current
// selection: the service must offer the operation, a job for it must be able to authenticate, and
// the selection's counts must fit what the executor that would run it accepts.

#include <cstddef>
#include <map>
#include <string_view>
#include <variant>

#include "canvas/model/generation_rule.hpp"
#include "platform/settings_store.hpp"
#include "records/api_service.hpp"
#include "records/credential_query.hpp"
#include "records/ruck_operation.hpp"
#include "records/tolms_specification.hpp"
#include "records/tolms_summary.hpp"

namespace tamsel::generation {
using records::RuckOperation;
using records::TolmsSpecification;
using records::TolmsSummary;

// With the value "1", every service counts as having credentials.
inline constexpr std::string_view kIgnoreAPIKeysVariable = "KIVO_TEST_IGNORE_API_KEYS";

// The executors for one operation whose declared inputs decide whether Generate is enabled.
enum class SingleOperationExecutor {
    openAIText,
    openAIImage,
    openAIVideo,
    gemini2_5FlashText,
    gemini2_5FlashImage,
    gemini3ProImage,
    veo3_1TextToVideoWithReferences,
    veo3_1GenericTextToVideo,
    veo3_1FastGenericTextToVideo,
};

// The inputs the executor accepts: the OpenAI executors' from their table (jobs/executor_inputs),
// the Gemini executors' from their model steps.
const TolmsSpecification& specification(SingleOperationExecutor executor);

// What decides a service's operation: an executor's declared inputs, nothing (the operation cannot
// run), or the fixed count rule of the services without such an executor.
struct NotAvailable {
    friend bool operator==(NotAvailable, NotAvailable) = default;
};
struct CountRule {
    friend bool operator==(CountRule, CountRule) = default;
};
using ExecutorChoice = std::variant<SingleOperationExecutor, NotAvailable, CountRule>;

// The fixed image, video and shape limits of the services whose executors declare no inputs.
bool countRuleAllows(records::APIService service, const RuckOperation& operation, std::size_t totalCount,
                     const std::map<records::Tolm::Kind, TolmsSummary::Summary>& countsByKind);

// Whether the service offers the operation at all; the toolbar offers exactly these.
bool serviceOffers(records::APIService service, const RuckOperation& operation);

// Main thread. Reads the credentials and the high-fidelity setting afresh on every question.
class GenerateEnableRule : public canvas::GenerationRule {
public:
    GenerateEnableRule(const records::CredentialQuery& credentials, const platform::SettingsStore& userDefaults)
        : credentials_(credentials), userDefaults_(userDefaults) {}

    bool canGenerate(records::APIService service, const RuckOperation& operation, std::size_t totalCount,
                     const std::map<records::Tolm::Kind, TolmsSummary::Summary>& countsByKind) const override;

    bool hasCredentials(records::APIService service) const;
    ExecutorChoice singleOperationExecutorType(records::APIService service, const RuckOperation& operation) const;

private:
    const records::CredentialQuery& credentials_;
    const platform::SettingsStore& userDefaults_;
};

}  // namespace tamsel::generation
