/*
 * Puts requests and encoded records into the forms kept for a job: readable text, a plain JSON
 * dictionary, and the capture files in the job folder. The templates in the header encode a value
 * first and hand the outcome here, error included, so each function decides what a failed encoding
 * means: the dictionary conversion returns it, while the capture just writes less.
 */
#include "jobs/provider_request_helpers.hpp"

#include "platform/atomic_file.hpp"
#include "platform/small_helpers.hpp"
#include "platform/try.hpp"

namespace tamsel::jobs {

std::string debugText(const tolms::URLRequest& request) {
    std::optional<std::string> body;
    if (request.body) {
        body = *request.body;
    } else if (request.bodyStream) {
        // A streamed upload is never JSON; an empty body still brings the note that says so.
        body = std::string();
    }
    return platform::debugText(platform::HttpRequestSummary{
        request.httpMethod, request.url ? std::optional(request.url->absoluteString()) : std::nullopt,
        request.headers.entries(), std::move(body)});
}

std::expected<nlohmann::json, records::ErrorValue> jsonDictionaryFromEncoded(
    std::expected<nlohmann::ordered_json, records::ErrorValue> encoded) {
    const nlohmann::ordered_json value = TAMSEL_TRY(std::move(encoded));
    // Going through text turns the ordered value into the plain json type, whose objects sort
    // their keys, so the order of the fields is not kept.
    const auto text = TAMSEL_TRY_OR(platform::writeJson(value), [&](auto&& error) {
        return records::ErrorValue{error.message(), std::string(kEncodingErrorDomain), 0};
    });
    auto parsed = TAMSEL_TRY_OR(platform::parseJson(text), [&](auto&& error) {
        return records::ErrorValue{error.message(), "JsonError", 0};
    });
    // An array such as [1,2] or a bare string parses well but has no keys, so it is refused here.
    if (!parsed.is_object()) {
        return std::unexpected(
            records::ErrorValue{"Failed to convert to dictionary", std::string(kEncodingErrorDomain), 0});
    }
    return parsed;
}

void saveRequestCaptureOfEncoded(const tolms::URLRequest& request,
                                 const std::expected<nlohmann::ordered_json, records::ErrorValue>& body,
                                 const records::RuckPack& pack) {
    // Debug records: written without a flush of their own.
    if (!platform::writeFileAtomically(pack.dir / "request_raw.txt", pack.secrets->redact(debugText(request)),
                                       platform::Durability::none)) {
        return;
    }
    // A body that failed to encode leaves "request_raw.txt" as the only record.
    if (!body) return;
    // Secrets are removed before the value becomes text: escaping would alter one that holds a
    // quote or backslash.
    if (auto pretty = platform::writeJson(pack.secrets->redactJson(*body), platform::JsonStyle{.pretty = true})) {
        // A record only: the job goes on.
        (void)platform::writeFileAtomically(pack.dir / "request.json", *pretty, platform::Durability::none);
    }
}

}  // namespace tamsel::jobs
