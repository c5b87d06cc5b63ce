/*
 * Decides whether Generate is enabled by passing the question through three gates in canGenerate:
 * the service offers the operation, credentials exist, and the selection fits. For the fit,
 * singleOperationExecutorType names an executor whose declared specification is checked against
 * the counts, sends the question to the fixed limits of countRuleAllows, or says that nothing can
 * run. serviceOffers and countRuleAllows depend on their arguments alone, while the member
 * functions also read credentials and the high-fidelity setting. A new operation for a service
 * must be admitted both in serviceOffers and in the later choice, or the answer stays false.
 */
#include "generation/generate_enable_rule.hpp"

#include <cstdlib>
#include <string>

#include "clients/google/generic_ruck_executor.hpp"
#include "jobs/executor_inputs.hpp"
#include "platform/test_run.hpp"

namespace tamsel::generation {

using records::RuckOperation;
using records::TolmsSpecification;
using records::TolmsSummary;
namespace {

using records::APIService;
using records::Tolm;
using Op = RuckOperation::Kind;
using Rule = TolmsSpecification::Rule;

// Caps on the whole selection, tested before the operation's own limits, which may be tighter:
// four images pass Runway's cap, but an image job then refuses them because it takes three at
// most.
constexpr std::size_t kRunwayMaxImages = 4;
constexpr std::size_t kWaveSpeedMaxImages = 5;
constexpr std::size_t kMaxVideos = 1;
// Runway's text-to-image sends every selected image as a reference and accepts at most three.
constexpr std::size_t kRunwayMaxReferenceImages = 3;
// The only transition the services offer runs through two images.
constexpr std::size_t kTransitionImages = 2;

// A kind that is absent from the map counts as zero, so callers need not fill in every kind.
std::size_t countOf(const std::map<Tolm::Kind, TolmsSummary::Summary>& countsByKind, Tolm::Kind kind) {
    const auto it = countsByKind.find(kind);
    return it == countsByKind.end() ? 0 : it->second.count;
}

// An unset variable matches nothing, not even an empty value, and the comparison is exact: "true"
// does not match "1". The name is copied into a string because getenv needs a terminating null,
// which a string_view does not promise.
bool environmentIs(std::string_view name, std::string_view value) {
    const char* text = std::getenv(std::string(name).c_str());
    return text != nullptr && std::string_view(text) == value;
}

}  // namespace

const TolmsSpecification& specification(SingleOperationExecutor executor) {
    // The Gemini executors accept what their model steps accept.
    using namespace clients;
    // There is no default case, so a compiler can warn when an enumerator is added without its
    // specification.
    switch (executor) {
        case SingleOperationExecutor::openAIText:
            return jobs::specification(jobs::TabledExecutor::openAIText);
        case SingleOperationExecutor::openAIImage:
            return jobs::specification(jobs::TabledExecutor::openAIImage);
        case SingleOperationExecutor::openAIVideo:
            return jobs::specification(jobs::TabledExecutor::openAIVideo);
        case SingleOperationExecutor::gemini2_5FlashText:
            return GenericRuckExecutor<Gemini2_5Flash::GenerateText>::specification();
        case SingleOperationExecutor::gemini2_5FlashImage:
            return GenericRuckExecutor<Gemini2_5FlashImage::GenerateImage>::specification();
        case SingleOperationExecutor::gemini3ProImage:
            return GenericRuckExecutor<Gemini3ProImage::GenerateImage>::specification();
        case SingleOperationExecutor::veo3_1TextToVideoWithReferences:
            return GenericRuckExecutor<Veo3_1::TextToVideoWithReferences>::specification();
        case SingleOperationExecutor::veo3_1GenericTextToVideo:
            return GenericRuckExecutor<Veo3_1::GenericTextToVideo<Veo3_1>>::specification();
        case SingleOperationExecutor::veo3_1FastGenericTextToVideo:
            return GenericRuckExecutor<Veo3_1::GenericTextToVideo<Veo3_1Fast>>::specification();
    }
    // Reached only by a value outside the enumerators; the function returns a reference and so
    // needs some object to refer to.
    return jobs::specification(jobs::TabledExecutor::openAIText);
}

bool serviceOffers(APIService service, const RuckOperation& operation) {
    const Op op = operation.kind();
    // The image count belongs to the operation, not to the selection: a transition over three
    // images is offered by no service, whatever is selected.
    const bool transition = op == Op::generateTransition && operation.imageCount() == kTransitionImages;
    switch (service) {
        case APIService::openAI:
            return op == Op::generateText || op == Op::generateImage || op == Op::generateVideo;
        case APIService::runway:
            return op == Op::generateImage || op == Op::generateVideo || transition;
        case APIService::gemini:
            return op == Op::generateText || op == Op::generateImage || op == Op::generateVideo || transition;
        case APIService::waveSpeed:
            return op == Op::generateVideo || op == Op::generateImage;
        case APIService::screenshot:
            return op == Op::screenshot;
        case APIService::compose:
            return false;
    }
    return false;
}

bool countRuleAllows(APIService service, const RuckOperation& operation, std::size_t totalCount,
                     const std::map<Tolm::Kind, TolmsSummary::Summary>& countsByKind) {
    // Only these three kinds are limited by name. Items of other kinds matter through totalCount
    // alone, so a prompt without pictures can satisfy the "at least one item" tests below.
    const std::size_t images = countOf(countsByKind, Tolm::Kind::image);
    const std::size_t videos = countOf(countsByKind, Tolm::Kind::video);
    const std::size_t shapes = countOf(countsByKind, Tolm::Kind::shape);
    const bool runway = service == APIService::runway;
    if (runway && (images > kRunwayMaxImages || videos > kMaxVideos)) {
        return false;
    }
    if (service == APIService::waveSpeed && (images > kWaveSpeedMaxImages || videos > kMaxVideos)) {
        return false;
    }
    switch (operation.kind()) {
        case Op::generateTransition:
            // The images must match the operation exactly: for a two-image transition, one
            // selected image or three are both refused. Other kinds, apart from videos and shapes,
            // may be selected as well.
            return images == operation.imageCount() && videos == 0 && shapes == 0;
        case Op::generateText:
            return totalCount >= 1 && videos == 0 && shapes == 0;
        case Op::generateImage:
            return totalCount >= 1 && videos == 0 && shapes == 0 && (!runway || images <= kRunwayMaxReferenceImages);
        case Op::generateVideo:
            // With these tests passed there is at least one item, no shape and at most one image.
            // Runway then also needs a picture or a video, so text alone fails there, while for
            // WaveSpeed text alone passes and any video fails.
            if (shapes != 0 || totalCount < 1 || images > 1) {
                return false;
            }
            // Runway makes a video from a video or from an image; it has nothing to start from otherwise.
            return runway ? videos <= kMaxVideos && images + videos >= 1 : videos == 0;
        case Op::screenshot:
            return totalCount >= 1;
        case Op::compose:
            return false;
    }
    return false;
}

bool GenerateEnableRule::hasCredentials(APIService service) const {
    // Comes before the credential query, so a test run or the variable enables even services whose
    // keys are absent.
    if (platform::isTestRun() || environmentIs(kIgnoreAPIKeysVariable, "1")) {
        return true;
    }
    // These two run without a provider, so there is no key to ask for.
    if (service == APIService::screenshot || service == APIService::compose) {
        return true;
    }
    return credentials_.hasCredential(service);
}

ExecutorChoice GenerateEnableRule::singleOperationExecutorType(APIService service,
                                                               const RuckOperation& operation) const {
    const bool hiFi = userDefaults_.boolean(jobs::kHighFidelityModeEnabledKey, false);
    switch (service) {
        case APIService::openAI:
            switch (operation.kind()) {
                case Op::generateText:
                    return SingleOperationExecutor::openAIText;
                case Op::generateImage:
                    return SingleOperationExecutor::openAIImage;
                case Op::generateVideo:
                    return SingleOperationExecutor::openAIVideo;
                default:
                    return NotAvailable{};
            }
        case APIService::gemini:
            switch (operation.kind()) {
                case Op::generateText:
                    return SingleOperationExecutor::gemini2_5FlashText;
                case Op::generateImage:
                    return hiFi ? SingleOperationExecutor::gemini3ProImage
                                : SingleOperationExecutor::gemini2_5FlashImage;
                case Op::generateVideo:
                    // Gemini video has an executor only in high-fidelity mode. With the mode off,
                    // serviceOffers still says yes, but canGenerate answers false whatever is
                    // selected.
                    if (hiFi) return SingleOperationExecutor::veo3_1TextToVideoWithReferences;
                    return NotAvailable{};
                case Op::generateTransition:
                    return hiFi ? SingleOperationExecutor::veo3_1GenericTextToVideo
                                : SingleOperationExecutor::veo3_1FastGenericTextToVideo;
                default:
                    return NotAvailable{};
            }
        // These services have no executor with declared inputs here, so their answer comes from
        // countRuleAllows for every operation.
        case APIService::runway:
        case APIService::waveSpeed:
        case APIService::screenshot:
        case APIService::compose:
            return CountRule{};
    }
    return NotAvailable{};
}

bool GenerateEnableRule::canGenerate(APIService service, const RuckOperation& operation, std::size_t totalCount,
                                     const std::map<Tolm::Kind, TolmsSummary::Summary>& countsByKind) const {
    // Whether the operation is offered is tested first, so credentials are not queried for an
    // operation the service lacks.
    if (!serviceOffers(service, operation) || !hasCredentials(service)) {
        return false;
    }
    const ExecutorChoice choice = singleOperationExecutorType(service, operation);
    if (const auto* executor = std::get_if<SingleOperationExecutor>(&choice)) {
        // The specification judges a summary, so the loose counts are put into one; no violation
        // found means enabled.
        TolmsSummary summary;
        summary.totalCount = totalCount;
        summary.byKind = countsByKind;
        return !specification(*executor).firstViolation(summary);
    }
    if (std::holds_alternative<CountRule>(choice)) {
        return countRuleAllows(service, operation, totalCount, countsByKind);
    }
    // What remains is NotAvailable: no executor can run the operation under the present setting.
    return false;
}

}  // namespace tamsel::generation
