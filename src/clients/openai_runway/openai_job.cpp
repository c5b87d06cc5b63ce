#include "clients/openai_runway/openai_job.hpp"

#include "platform/atomic_file.hpp"
#include "platform/json.hpp"
#include "platform/small_helpers.hpp"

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

void saveRequestCapture(const tolms::URLRequest& request, const nlohmann::ordered_json& summary,
                        const records::RuckPack& pack) {
    std::optional<std::string> body;
    if (request.body) {
        body = *request.body;
    }
    const std::string raw = platform::debugText(platform::HttpRequestSummary{
        request.method(), request.url ? std::optional(request.url->absoluteString()) : std::nullopt,
        request.headers.entries(), std::move(body)});
    if (!platform::writeFileAtomically(pack.dir / "request_raw.txt", raw)) {
        return;
    }
    if (auto pretty = platform::writeJson(summary, platform::JsonStyle{.pretty = true})) {
        (void)platform::writeFileAtomically(pack.dir / "request.json", *pretty);  // a record only: the job goes on
    }
}

std::string openAIOutputFileName(std::string_view prefix, const platform::Uuid& ruckID, std::string_view mimeType) {
    const std::string text = ruckID.text().substr(0, 8);
    std::string tag;
    std::string piece;
    const auto flush = [&] {
        if (!piece.empty()) {
            if (!tag.empty()) tag += '-';
            tag += piece;
            piece.clear();
        }
    };
    for (const char c : text) {
        const bool kept =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (kept) {
            piece += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        } else {
            flush();
        }
    }
    flush();
    return std::string(prefix) + tag + records::RuckPack::fileExtension(mimeType);
}

std::optional<nlohmann::json> jsonDictionary(const nlohmann::ordered_json& record) {
    auto text = platform::writeJson(record);
    if (!text) {
        return std::nullopt;
    }
    auto parsed = platform::parseJson(*text);
    if (!parsed) {
        return std::nullopt;
    }
    return std::move(*parsed);
}

}  // namespace tamsel::clients
