#pragma once

// The application's own client of the Gemini API. A model step describes its first exchange as a
// GeminiAPIInteraction; the interactor sends it and follows the answers (a long-running video
// operation is polled, a finished one's file downloaded) until they end in outputs or a failure.
//
// Each request carries the credential its GeminiAuthorizationSource names for it: the user's key
// to the provider's base, or the Vantapass bearer to the maker's proxy. The client writes no log
// lines, and no failure it reports holds a header value.
//
// Sending blocks: run it on a worker thread. Stopping the token ends an exchange at once, in a
// transfer or between two status checks, with GeminiError::cancelled().

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "accounts/api_authenticator.hpp"
#include "accounts/request_helpers.hpp"
#include "accounts/service_error.hpp"
#include "clients/google/gemini_vocabulary.hpp"
#include "platform/clock.hpp"
#include "platform/uuid.hpp"
#include "records/tolm.hpp"
#include "tolms/core/url_request.hpp"
#include "tolms/wire/gemini_content_messages.hpp"
#include "tolms/wire/gemini_records.hpp"
#include "tolms/wire/gemini_video_requests.hpp"

namespace tamsel::clients {

// ---- credentials ----

// Where one request goes and how it is signed.
struct GeminiAuthorization {
    // Ends with "/"; an endpoint is appended to it as it is.
    std::string baseURL;
    std::function<tolms::URLRequest(tolms::URLRequest)> sign;
    // The credential values `sign` sends (the key, the bearer token), for cleaning them out of
    // whatever the service quotes back.
    std::vector<std::string> secrets;
};

// Asked once per request, so a signature (the Vantapass bearer) is never kept. A failure ends
// the exchange before anything is sent.
using GeminiAuthorizationSource = std::function<std::expected<GeminiAuthorization, accounts::ServiceError>()>;

// The user's key, as "x-goog-api-key", to `baseURL`.
GeminiAuthorizationSource userKeyAuthorization(std::string key, std::string baseURL = std::string(geminiAPIBaseURL()));
// "Authorization: Bearer " + Base64 of the device identifier's 16 bytes then the coupon
// identifier's 16 bytes, to `baseURL`.
GeminiAuthorizationSource couponAuthorization(platform::Uuid deviceID, platform::Uuid couponID,
                                              std::string baseURL = std::string(geminiProxyBaseURL()));

// Where the two credential routes lead: the provider's API base and the maker's proxy for Gemini,
// each ending with "/".
struct GeminiEndpoints {
    std::string apiBase = std::string(geminiAPIBaseURL());
    std::string proxyBase = std::string(geminiProxyBaseURL());

    // The built-in bases, or those the test environment names (accounts::ServiceEndpoints).
    static GeminiEndpoints current();
};

// The authorisation of a job's credential: the user's key to the API base, the Vantapass to the
// proxy; nothing for a credential that pays for no request.
std::optional<GeminiAuthorizationSource> authorization(const accounts::APIAuthenticator& credential,
                                                       const GeminiEndpoints& endpoints = GeminiEndpoints::current());

// ---- interactions ----

// One status check of a long-running operation: the first is count 1 of 180, ten seconds apart.
struct PollAttempt {
    std::uint32_t count = 1;
    std::uint32_t maximum = 180;
    std::chrono::nanoseconds interval = std::chrono::seconds(10);

    friend bool operator==(const PollAttempt&, const PollAttempt&) = default;
};

namespace GeminiAPIInteractions {

// POST "models/<model>:generateContent"; the answer is a generate-content reply.
struct GenerateContent {
    std::string model;
    tolms::GeminiGenerateContentRequest body;
};

// POST "models/<model>:predictLongRunning"; the answer is an operation.
struct PredictLongRunning {
    std::string model;
    tolms::GeminiVeo3Request body;
};

// A status check of `operation`: GET of the name below the base, or for a Vertex name
// ("projects/…") POST "models/<model>:fetchPredictOperation" with {"operationName": name}.
struct CheckOperationStatus {
    std::string model;
    std::string operation;
    PollAttempt attempt;
};

// GET of a finished video's file into a temporary file.
struct DownloadContent {
    std::string model;
    std::string geminiURL;
};

}  // namespace GeminiAPIInteractions

using GeminiAPIInteraction =
    std::variant<GeminiAPIInteractions::GenerateContent, GeminiAPIInteractions::PredictLongRunning,
                 GeminiAPIInteractions::CheckOperationStatus, GeminiAPIInteractions::DownloadContent>;

// One output of a model step: a finished item, or a downloaded video in a temporary file that the
// caller moves or removes.
struct TemporaryVideoFile {
    std::filesystem::path file;
    std::string mimeType;

    friend bool operator==(const TemporaryVideoFile&, const TemporaryVideoFile&) = default;
};
using RuckStepOutput = std::variant<records::Tolm, TemporaryVideoFile>;

// What an answer leads to: the outputs, a failure, or the next interaction (after a wait).
struct GeminiNextInteraction {
    GeminiAPIInteraction interaction;
    std::chrono::nanoseconds waitBefore{0};
};
using GeminiAPIInteractionState = std::variant<std::vector<RuckStepOutput>, GeminiFailure, GeminiNextInteraction>;

// The state each answer leads to, given the interaction it answered. Items get a fresh id, the
// clock's wall time as their date, no producer and no attributes.
GeminiAPIInteractionState nextState(const tolms::GeminiImageGenerateResponse& reply, platform::Clock& clock);
GeminiAPIInteractionState nextState(const tolms::GeminiOperationStatus& operation, const GeminiAPIInteraction& answered,
                                    platform::Clock& clock);

class GeminiAPIInteractor {
public:
    struct Options {
        // The base the service's own file addresses begin with; a download below it goes to the
        // same place below the request's base, and no other address is fetched.
        std::string providerAPIBase = std::string(geminiAPIBaseURL());
        platform::Clock* clock = &platform::Clock::real();
        const accounts::ServiceLoader* loader = nullptr;  // nothing: accounts::serviceLoader()
    };

    explicit GeminiAPIInteractor(GeminiAuthorizationSource authorization);
    GeminiAPIInteractor(GeminiAuthorizationSource authorization, Options options);

    // Sends the interaction and every one that follows from it; the outputs of the last.
    [[nodiscard]] std::expected<std::vector<RuckStepOutput>, GeminiFailure> send(GeminiAPIInteraction interaction,
                                                                                 std::stop_token stop = {}) const;

    // The signed request for an endpoint below the request's base.
    [[nodiscard]] std::expected<tolms::URLRequest, accounts::ServiceError> makeRequest(
        const GeminiAuthorization& authorization, std::string_view endpoint) const;

private:
    [[nodiscard]] std::expected<GeminiAPIInteractionState, GeminiFailure> exchange(
        const GeminiAPIInteraction& interaction, const std::stop_token& stop) const;
    template <class Reply>
    [[nodiscard]] std::expected<Reply, GeminiFailure> request(std::string_view endpoint,
                                                              const accounts::ServiceRequestModifier& configure,
                                                              const std::stop_token& stop) const;
    [[nodiscard]] std::expected<std::filesystem::path, GeminiFailure> download(const std::string& geminiURL,
                                                                               const std::stop_token& stop) const;
    const accounts::ServiceLoader& loader() const;

    GeminiAuthorizationSource authorization_;
    Options options_;
};

// The job error a request-helper failure becomes.
GeminiFailure mapServiceError(const accounts::ServiceError& error);

}  // namespace tamsel::clients
