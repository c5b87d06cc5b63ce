#pragma once

// What the provider executors share around a request: its text form for the job folder, the
// capture of an outgoing request ("request_raw.txt", then "request.json"), and the dictionary form
// of a request or response record for job results and failure captures.
//
// OpenAI requests are sent and decoded with OpenAIAPIInteractor::send<T>, the one sendOpenAIRequest:
// a 2xx reply decoded as T, another status as httpError with its body, transfer failures as
// networkError, undecodable replies as jsonParsingFailed "Could not parse response from OpenAI",
// anything else as unknown "Unexpected error interacting with OpenAI".

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "platform/json_record.hpp"
#include "records/error_value.hpp"
#include "records/ruck_pack.hpp"
#include "tolms/core/url_request.hpp"

namespace tamsel::jobs {

// The request as HTTP/1.1 text: request line ("POST" when it names no method), headers with
// credentials as "<redacted>", an empty line, and the body when it is exactly "application/json"
// (else a note why it is left out).
std::string debugText(const tolms::URLRequest& request);

// The error jsonDictionary fails with: the encoder's or parser's, or "Failed to convert to
// dictionary" for a value that is no JSON object.
inline constexpr std::string_view kEncodingErrorDomain = "EncodingError";

// The value's JSON (by its table or form) as a string-keyed dictionary.
template <class T>
[[nodiscard]] std::expected<nlohmann::json, records::ErrorValue> jsonDictionary(const T& value);

// Writes debugText of the request to "request_raw.txt" in the job folder and, only when that
// worked, the body's pretty JSON to "request.json", both cleaned of the pack's secrets. A capture
// that fails is skipped: the job goes on and sends its request.
template <class Body>
void saveRequestCapture(const tolms::URLRequest& request, const Body& body, const records::RuckPack& pack);

// The non-template halves of the two above.
[[nodiscard]] std::expected<nlohmann::json, records::ErrorValue> jsonDictionaryFromEncoded(
    std::expected<nlohmann::ordered_json, records::ErrorValue> encoded);
void saveRequestCaptureOfEncoded(const tolms::URLRequest& request,
                                 const std::expected<nlohmann::ordered_json, records::ErrorValue>& body,
                                 const records::RuckPack& pack);

// The value by its table or form (platform/json_record.hpp); a value whose form throws gives the
// JSON library's error.
template <class T>
[[nodiscard]] std::expected<nlohmann::ordered_json, records::ErrorValue> encodedAsJson(const T& value) {
    try {
        return tamsel::platform::jsonValueOf(value);
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(records::ErrorValue{error.what(), std::string(kEncodingErrorDomain), error.id});
    }
}

template <class T>
[[nodiscard]] std::expected<nlohmann::json, records::ErrorValue> jsonDictionary(const T& value) {
    return jsonDictionaryFromEncoded(encodedAsJson(value));
}

template <class Body>
void saveRequestCapture(const tolms::URLRequest& request, const Body& body, const records::RuckPack& pack) {
    saveRequestCaptureOfEncoded(request, encodedAsJson(body), pack);
}

}  // namespace tamsel::jobs
