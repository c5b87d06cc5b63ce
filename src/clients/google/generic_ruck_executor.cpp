/*
 * Turns the client's failures into job errors, and a step's outputs into stored job results.
 * Outputs pass through two stages: resolveOutputs() reads them into finished items and deletes
 * downloaded videos, then storedResults() writes each item's content to the pack's outputs folder
 * and pairs the item with the file's path. A failure in the first stage ends the whole batch,
 * while one in the second only leaves that result's path at "/". jobError() and describeFailure()
 * stand beside this path and translate errors for the job and for the exchange capture.
 */
#include "clients/google/generic_ruck_executor.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "clients/google/ruck_step_output.hpp"
#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/data_url.hpp"

namespace tamsel::clients {

records::LLMError jobError(const clients::GeminiFailure& failure) {
    if (const auto* error = std::get_if<records::LLMError>(&failure)) {
        return *error;
    }
    // The variant has two alternatives and a job error has already returned, so this is the
    // GeminiError.
    const auto& refusal = std::get<GeminiError>(failure);
    if (refusal.errorCase() == GeminiError::Case::apiError) {
        // The status travels with the text: it tells a busy or throttled service, worth another
        // try, from a refusal.
        return records::LLMError::unknown(
            refusal.message(), records::ErrorValue::httpStatus(refusal.message(), "GeminiError", refusal.statusCode()));
    }
    return records::LLMError::unknown(clients::failureDescription(failure));
}

jobs::FailureDescription describeFailure(const GeminiError& error) {
    // The code is the enumerator's position, so couponTooLow gives 5; reordering GeminiError::Case
    // would change the reported codes.
    return jobs::FailureDescription{.domain = "GeminiError",
                                    .code = static_cast<std::int64_t>(error.errorCase()),
                                    .localizedDescription = error.message(),
                                    .couponTooLow = error.errorCase() == GeminiError::Case::couponTooLow};
}

std::expected<std::vector<records::Tolm>, records::LLMError> resolveOutputs(
    std::vector<clients::RuckStepOutput> outputs, clients::GeminiVideoRatio fallbackRatio, platform::Clock& clock) {
    std::vector<records::Tolm> items;
    items.reserve(outputs.size());
    std::optional<records::LLMError> failure;
    for (const clients::RuckStepOutput& output : outputs) {
        // After a failure the loop goes on without resolving, so that later temporary files are
        // still removed: if the second of three videos fails, the third is not read but its file
        // is deleted.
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
            // This overload reports through its error_code argument, so a file that cannot be
            // deleted does not change the outcome.
            std::error_code ignored;
            std::filesystem::remove(video->file, ignored);
        }
    }
    if (failure) {
        return std::unexpected(std::move(*failure));
    }
    return items;
}

namespace {

// The bytes an item stands for and their type: a text's own text, a data URL's payload.
std::optional<std::pair<std::string, std::string>> content(const records::Tolm& item) {
    if (item.kind == records::Tolm::Kind::text) {
        return std::pair{item.dataRef, std::string("text/plain")};
    }
    // Only text is held plain. An item of another kind must be a data URL with a base64 payload;
    // one that does not parse or decode gives nothing, and its result then names no file.
    const auto components = platform::DataURLComponents::parse(item.dataRef);
    if (!components) {
        return std::nullopt;
    }
    auto bytes = platform::base64DecodeToString(components->base64Payload);
    if (!bytes) {
        return std::nullopt;
    }
    return std::pair{std::move(*bytes), components->mimeType};
}

std::string_view outputPrefix(records::Tolm::Kind kind) {
    switch (kind) {
        case records::Tolm::Kind::text:
            return "out_txt_";
        case records::Tolm::Kind::video:
            return "out_vid_";
        default:
            return "out_img_";
    }
}

}  // namespace

std::vector<records::RuckResult> storedResults(const records::RuckPack& pack, const records::Ruck& ruck,
                                               std::vector<records::Tolm> items) {
    std::vector<records::RuckResult> results;
    results.reserve(items.size());
    std::optional<std::filesystem::path> outputs;
    for (std::size_t index = 0; index < items.size(); ++index) {
        records::RuckResult result;
        result.file = "/";
        result.endpoint = "/";
        result.method = "";
        // Keeping the output is best effort: the item itself is the job's result.
        if (auto stored = content(items[index])) {
            // Created at the first item that has content, then reused. After a failed attempt
            // `outputs` stays empty and the next such item tries again.
            if (!outputs) {
                if (auto created = pack.createOutputsDirectory()) {
                    outputs = *created;
                }
            }
            if (outputs) {
                // Numbered by position, not by files written: index 0 gets no suffix and index 1
                // gets "_2", even if the first item was not stored.
                const std::string suffix = index == 0 ? std::string() : "_" + std::to_string(index + 1);
                const std::filesystem::path file =
                    *outputs /
                    records::RuckPack::outputFileName(outputPrefix(items[index].kind), ruck.id,
                                                      suffix + records::RuckPack::fileExtension(stored->second));
                if (platform::writeFileAtomically(file, std::string_view(stored->first),
                                                  records::RuckPack::kOutputDurability)) {
                    result.file = file;
                }
            }
        }
        // Moved last, because content() and the prefix lookup above still read the item.
        result.tolm = std::move(items[index]);
        results.push_back(std::move(result));
    }
    return results;
}

}  // namespace tamsel::clients
