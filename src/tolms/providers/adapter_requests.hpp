#pragma once

// The request steps every adapter takes alike: the run's credential put on a request, the failure
// of a body the model did not build, an answer read as a record with an HTTP failure turned into
// the run's error, the URLs a finished task names, and the name an uploaded input goes by.

#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/try.hpp"
#include "tolms/core/http.hpp"
#include "tolms/core/pipeline_error.hpp"
#include "tolms/core/provider_configuration.hpp"
#include "tolms/core/url.hpp"

namespace tolms {

// The request with the run's credential, when the run has one.
inline URLRequest authorised(URLRequest request, const RequestModifier& auth) {
    return auth ? auth(std::move(request)) : request;
}

// The model built another body than the one its operation sends.
inline PipelineError bodyNotBuilt() {
    return PipelineError(PipelineError::OutputEncodingFailed{"Failed to build request body"});
}

// The answer read as `Reply`; a failed exchange or an unreadable answer as the run's error.
template <class Reply>
[[nodiscard]] std::expected<Reply, PipelineError> sendForRun(const URLRequest& request, std::stop_token stop) {
    return tamsel::platform::transformError<PipelineError>(HTTP::send<Reply>(request, std::move(stop)));
}

// Whether the service answers `request` with a readable `Reply`: how an adapter checks its key.
template <class Reply>
[[nodiscard]] std::expected<void, PipelineError> answersWith(const URLRequest& request, std::stop_token stop) {
    TAMSEL_TRY(sendForRun<Reply>(request, std::move(stop)));
    return {};
}

// One URL result per text that is a URL, in order; the others are skipped.
inline std::vector<ProviderResponse> urlResponses(const std::optional<std::vector<std::string>>& texts) {
    std::vector<ProviderResponse> responses;
    for (const std::string& text : texts.value_or(std::vector<std::string>{})) {
        if (std::optional<URL> url = URL::parse(text)) {
            responses.push_back(ProviderResponse::url(std::move(*url)));
        }
    }
    return responses;
}

// The name an uploaded input goes by: its kind and its format's file extension ("image.png").
template <class Format>
std::string uploadName(std::string_view kind, Format format) {
    return std::string(kind) + "." + std::string(format.fileExtension());
}

}  // namespace tolms
