/*
 * Turns what the Gemini steps hand back into the job's own terms: failures become an LLMError,
 * outputs become items, and an item is wrapped in a result with placeholder request fields.
 */
#include "generation/generic_ruck_executor.hpp"

#include <system_error>

#include "generation/ruck_step_output.hpp"

namespace tamsel::generation {

// An LLMError passes through unchanged; any other failure keeps only its description, as an
// unknown error.
records::LLMError jobError(const clients::GeminiFailure& failure) {
    if (const auto* error = std::get_if<records::LLMError>(&failure)) {
        return *error;
    }
    return records::LLMError::unknown(clients::failureDescription(failure));
}

std::expected<std::vector<records::Tolm>, records::LLMError> resolveOutputs(
    std::vector<clients::RuckStepOutput> outputs, clients::GeminiVideoRatio fallbackRatio, platform::Clock& clock) {
    std::vector<records::Tolm> items;
    items.reserve(outputs.size());
    std::optional<records::LLMError> failure;
    // The loop goes on after a failure so that later downloads are removed too. If the second of
    // three outputs fails, the third is not resolved, and the first item is dropped with the
    // error.
    for (const clients::RuckStepOutput& output : outputs) {
        if (!failure) {
            auto item = resolveTolm(output, fallbackRatio, clock);
            if (item) {
                items.push_back(std::move(*item));
            } else {
                failure = std::move(item.error());
            }
        }
        // The item holds the video's bytes now; the download is the job's to remove.
        if (const auto* video = std::get_if<clients::TemporaryVideoFile>(&output)) {
            std::error_code ignored;
            std::filesystem::remove(video->file, ignored);
        }
    }
    if (failure) {
        return std::unexpected(std::move(*failure));
    }
    return items;
}

records::RuckResult unboundResult(records::Tolm item) {
    records::RuckResult result;
    result.tolm = std::move(item);
    result.file = "/";
    result.endpoint = "/";
    result.method = "";
    return result;
}

}  // namespace tamsel::generation
