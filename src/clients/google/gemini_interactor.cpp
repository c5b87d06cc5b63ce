/*
 * Runs a Gemini job as a chain of HTTP interactions until there are outputs or a failure. `send`
 * loops over `exchange`, which performs one interaction; for JSON replies a `nextState` overload
 * picks outputs, a failure or a next interaction with its wait. Content generation ends with its
 * first reply, while a prediction is polled until done and then yields videos from the answer or a
 * download. An authorization source, called again for each request, supplies the base address and
 * the signing step. Service, transfer and decoding errors are mapped to one failure type on the
 * way out.
 */
#include "clients/google/gemini_interactor.hpp"

#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <utility>

#include "accounts/service_endpoints.hpp"
#include "jobs/api_exchange_capture.hpp"
#include "platform/json.hpp"
#include "platform/json_fields.hpp"
#include "platform/media_types.hpp"
#include "platform/percent_encoding.hpp"
#include "platform/try.hpp"
#include "platform/unicode.hpp"
#include "tolms/wire/vertex_records.hpp"

namespace tamsel::clients {

namespace {

using accounts::ServiceError;
using records::LLMError;
using records::Tolm;
using namespace GeminiAPIInteractions;

constexpr std::string_view kParseFailure = "Could not parse response from Gemini";

// Each call draws a new random id, so two parts with equal data still become two separate records.
Tolm madeTolm(Tolm::Kind kind, std::string dataRef, platform::Clock& clock) {
    Tolm tolm;
    tolm.id = platform::Uuid::random();
    tolm.kind = kind;
    tolm.dataRef = std::move(dataRef);
    tolm.createdAt = clock.wallNow();
    return tolm;
}

// The payload must already be base64, since it is appended as it stands: "video/mp4" with "AAAA"
// gives "data:video/mp4;base64,AAAA".
std::string dataURLText(std::string_view mimeType, std::string_view base64) {
    std::string text = "data:";
    text.append(mimeType).append(";base64,").append(base64);
    return text;
}

// Compiles only while every interaction alternative has a std::string `model`. The result refers
// into the interaction, so it must not outlive it.
const std::string& modelOf(const GeminiAPIInteraction& interaction) {
    return std::visit([](const auto& kind) -> const std::string& { return kind.model; }, interaction);
}

// An error reply's body; an error object that cannot be read counts as none.
struct ErrorBody {
    std::optional<tolms::GeminiError> error;
};

constexpr auto jsonFields(std::type_identity<ErrorBody>) {
    return std::tuple{platform::field("error", &ErrorBody::error)};
}

// The service's own text in an error body ({"error": {"message": …}}), when it has one.
std::optional<std::string> providerMessage(std::string_view body) {
    // Tested before decoding, so a body that is not UTF-8 text simply has no message.
    if (!platform::isValidUtf8(body)) {
        return std::nullopt;
    }
    const auto reply = platform::decodeJsonText<ErrorBody>(body);
    // A message of white space alone counts as none, which lets the caller fall back to the status
    // number. A usable message is returned untrimmed.
    if (!reply || !reply->error || !reply->error->message ||
        platform::trimmedWhitespace(*reply->error->message).empty()) {
        return std::nullopt;
    }
    return reply->error->message;
}

// A rejected status as the failure it stands for; the body gives the service's message.
GeminiFailure statusFailure(const ServiceError& error, std::string_view body) {
    // Only these two kinds take their text from the body. For example, a 500 with an unreadable
    // body becomes "HTTP 500". A 402 skips this branch whatever its body says, so that
    // `mapServiceError` can turn it into the coupon failure.
    if (error.is(ServiceError::Kind::clientError) || error.is(ServiceError::Kind::serverError)) {
        if (error.status() != 402) {
            std::string message = providerMessage(body).value_or("HTTP " + std::to_string(error.status()));
            // The raw body travels along with the failure only as valid UTF-8; otherwise an empty
            // string takes its place.
            return GeminiError::apiError(std::move(message), error.status(),
                                         platform::isValidUtf8(body) ? std::string(body) : std::string());
        }
    }
    return mapServiceError(error);
}

// Sorts a failed transfer into cancelled, timed out or network trouble. The stop token is asked
// first, so a connection broken by the person's own stop is reported as cancelled whatever error
// the loader gave. A missing `error` means the loader returned a result without an HTTP response,
// which counts as network trouble.
GeminiFailure transferFailure(const std::stop_token& stop, const std::optional<tolms::URLError>& error) {
    if (stop.stop_requested() || (error && error->code == tolms::URLError::Code::cancelled)) {
        return GeminiError::cancelled();
    }
    // A provider that kept silent past the limit is no broken network: the person may try again.
    if (error && error->code == tolms::URLError::Code::timedOut) {
        return jobs::transferError(*error);
    }
    return mapServiceError(ServiceError::networkError());
}

// A name the service gave its operation, used as a path below the base: every segment is plain
// (no "..", no query, no other host).
bool isPlainOperationName(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    std::size_t start = 0;
    // The bound is inclusive so that a trailing slash is caught: for "a/" the second round starts
    // at 2, equal to the size, finds an empty segment and refuses the name. With `<` the loop
    // would end before looking at it.
    while (start <= name.size()) {
        // find gives npos for the last segment, and min turns that into the end of the name.
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view segment = name.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") {
            return false;
        }
        for (const char c : segment) {
            // Percent signs, "?", "#" and ":" are not unreserved characters, so the name cannot
            // carry an escape, a query, a fragment or a scheme.
            if (!platform::isUnreservedURLCharacter(static_cast<unsigned char>(c))) {
                return false;
            }
        }
        start = end + 1;
    }
    return true;
}

// Whether the path of an address below a base has no "." or ".." segment, which would step out
// of the base once the address is resolved.
bool staysBelowBase(std::string_view relative) {
    // The query and fragment are cut off before decoding, so dots there do not matter and an
    // encoded "%3F" stays part of the path. Decoding comes before the segment test because
    // "%2e%2e" means the same as "..". A path that cannot be decoded is refused. Unlike an
    // operation name, an empty segment is allowed here.
    const auto path = platform::percentDecode(relative.substr(0, relative.find_first_of("?#")));
    if (!path) {
        return false;
    }
    std::size_t start = 0;
    while (start <= path->size()) {
        const std::size_t end = std::min(path->find('/', start), path->size());
        const std::string_view segment = std::string_view(*path).substr(start, end - start);
        if (segment == "." || segment == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// The separator depends on whether any text has been gathered yet, so "a" and "b" give "a; b" and
// a single reason stands alone.
std::string joinedReasons(const std::vector<std::string>& reasons) {
    std::string text;
    for (const std::string& reason : reasons) {
        text += (text.empty() ? "" : "; ") + reason;
    }
    return text;
}

// Reads an operation that reports itself done. A reported error wins over any response, then
// videos carried in the answer win over samples named by address. `answered` is needed only for
// its model, which the follow-up download carries on.
GeminiAPIInteractionState finishedOperation(const tolms::GeminiOperationStatus& operation,
                                            const GeminiAPIInteraction& answered, platform::Clock& clock) {
    if (operation.error) {
        const tolms::GeminiError& error = *operation.error;
        // The message is preferred, then the status text, then a fixed phrase, so the failure has
        // a text even when the error object is empty.
        std::string message = error.message.value_or(error.status.value_or("the service reported an error"));
        return GeminiFailure(GeminiError::taskFailed(std::move(message)));
    }
    if (!operation.response) {
        return GeminiFailure(LLMError::unknown("Long-running operation completed but did not return data"));
    }
    const tolms::GeminiVideoResponse& response = *operation.response;
    // Videos carried in the answer.
    if (response.videos && !response.videos->empty()) {
        std::vector<RuckStepOutput> outputs;
        for (const tolms::GeminiVideo& video : *response.videos) {
            // `bytesBase64Encoded` wins when both fields are present. Both branches are lvalues of
            // one type, so the reference binds to the field itself and the video data is not
            // copied here.
            const std::optional<std::string>& bytes =
                video.bytesBase64Encoded ? video.bytesBase64Encoded : video.videoBytes;
            // One video without bytes or a type fails the whole answer; the outputs gathered
            // before it are dropped rather than handed over as a partial result.
            if (!bytes || !video.mimeType) {
                return GeminiFailure(LLMError::jsonParsingFailed(std::string(kParseFailure)));
            }
            outputs.emplace_back(madeTolm(Tolm::Kind::video, dataURLText(*video.mimeType, *bytes), clock));
        }
        return outputs;
    }
    // Samples named by address: the first one is fetched.
    if (response.generateVideoResponse) {
        const tolms::GeminiGenerateVideoResponse& generated = *response.generateVideoResponse;
        // An absent list is treated like an empty one, so both go on to the filter reasons below.
        const auto samples = generated.generatedSamples.value_or(std::vector<tolms::GeminiGeneratedSample>{});
        if (!samples.empty()) {
            const auto& video = samples.front().video;
            if (!video || !video->uri) {
                return GeminiFailure(LLMError::jsonParsingFailed(std::string(kParseFailure)));
            }
            // The address is passed on unchecked here; `download` tests it before any request is
            // made.
            return GeminiNextInteraction{DownloadContent{modelOf(answered), *video->uri}};
        }
        const auto reasons = generated.raiMediaFilteredReasons.value_or(std::vector<std::string>{});
        // The service's own reasons come before the bare count, since the count can only lead to a
        // general message.
        if (!reasons.empty()) {
            return GeminiFailure(GeminiError::taskFailed(joinedReasons(reasons)));
        }
        if (generated.raiMediaFilteredCount.value_or(0) > 0) {
            return GeminiFailure(GeminiError::taskFailed("The video was blocked by the service's safety filters"));
        }
        return GeminiFailure(GeminiError::taskFailed("The service returned no video"));
    }
    // Reached with `videos` present but empty and no `generateVideoResponse`: the reply was
    // understood and holds nothing. With neither field present its shape is unknown, which is a
    // parsing failure instead.
    if (response.videos) {
        return GeminiFailure(GeminiError::taskFailed("The service returned no video"));
    }
    return GeminiFailure(LLMError::jsonParsingFailed(std::string(kParseFailure)));
}

// Endpoints are relative, without a leading slash, because `makeRequest` appends them directly to
// a base that `GeminiEndpoints::current` ends with one.
std::string endpointOf(const GenerateContent& interaction) {
    return "models/" + interaction.model + ":generateContent";
}

std::string endpointOf(const PredictLongRunning& interaction) {
    return "models/" + interaction.model + ":predictLongRunning";
}

// The prefix decides how a status check is sent: such a name is posted in a JSON body, another
// name is itself the path of a GET.
bool isVertexOperation(std::string_view operation) {
    return operation.starts_with("projects/");
}

// The name is owned by the returned modifier, so the modifier can be kept and applied after this
// call has returned.
accounts::ServiceRequestModifier method(std::string name) {
    return [name = std::move(name)](tolms::URLRequest request) -> accounts::ServiceRequest {
        request.httpMethod = name;
        return request;
    };
}

// `jsonBody` is called once, when the modifier is made; applying the modifier sets the method and
// then lets the encoder finish the request.
template <class Body>
accounts::ServiceRequestModifier postJson(const Body& body) {
    auto encode = accounts::jsonBody(body);
    return [encode = std::move(encode)](tolms::URLRequest request) -> accounts::ServiceRequest {
        request.httpMethod = "POST";
        return encode(std::move(request));
    };
}

// A request for the provider's work itself, whose answer comes only once that work is done.
template <class Body>
accounts::ServiceRequestModifier postJsonForResult(const Body& body) {
    // Used for generation and prediction, while status checks use plain `postJson` or a GET, as
    // they ask about work rather than wait for it.
    auto post = postJson(body);
    return [post = std::move(post)](tolms::URLRequest request) {
        return post(accounts::waitingForResult(std::move(request)));
    };
}

}  // namespace

// ---- credentials ----

GeminiAuthorizationSource userKeyAuthorization(std::string key, std::string baseURL) {
    // The base is copied into each result, not moved, because the source is called once per
    // request and must give the same answer each time. The signing function holds its own copy of
    // the key, so it does not depend on the source staying alive.
    return [key = std::move(key), baseURL = std::move(baseURL)]() -> std::expected<GeminiAuthorization, ServiceError> {
        return GeminiAuthorization{baseURL,
                                   [key](tolms::URLRequest request) {
                                       return accounts::withHeader(std::move(request), "x-goog-api-key", key);
                                   },
                                   accounts::APIAuthenticator::providerKey(key).secretValues()};
    };
}

GeminiAuthorizationSource couponAuthorization(platform::Uuid deviceID, platform::Uuid couponID, std::string baseURL) {
    return [deviceID, couponID, baseURL = std::move(baseURL)]() -> std::expected<GeminiAuthorization, ServiceError> {
        return GeminiAuthorization{baseURL,
                                   [deviceID, couponID](tolms::URLRequest request) {
                                       // The bearer is built when a request is signed, not when
                                       // the source is made, so each request of a long polling
                                       // chain gets a newly built one.
                                       return accounts::withHeader(std::move(request), "Authorization",
                                                                   accounts::couponBearer(deviceID, couponID));
                                   },
                                   accounts::APIAuthenticator::tamselCoupon(couponID, deviceID).secretValues()};
    };
}

// Builds both bases so that a relative endpoint can be appended directly. Without a configured
// Gemini endpoint, `apiBase` keeps its default value.
GeminiEndpoints GeminiEndpoints::current() {
    const auto withSlash = [](std::string base) {
        if (!base.ends_with('/')) {
            base += '/';
        }
        return base;
    };
    const auto& endpoints = accounts::ServiceEndpoints::current();
    GeminiEndpoints current;
    if (endpoints.gemini) {
        current.apiBase = withSlash(endpoints.gemini->absoluteString());
    }
    std::string proxy = endpoints.proxy;
    // All trailing slashes go before the fixed path is added, so a proxy written with none, one or
    // two gives the same base.
    while (proxy.ends_with('/')) {
        proxy.pop_back();
    }
    current.proxyBase = proxy + "/proxy/gemini/";
    return current;
}

// The kind of credential also picks the host: a provider key goes to the API base and a coupon to
// the proxy base. Any other kind yields nullopt, which the caller must handle.
std::optional<GeminiAuthorizationSource> authorization(const accounts::APIAuthenticator& credential,
                                                       const GeminiEndpoints& endpoints) {
    if (const auto* key = credential.asProviderKey()) {
        return userKeyAuthorization(key->key, endpoints.apiBase);
    }
    if (const auto* coupon = credential.asTamselCoupon()) {
        return couponAuthorization(coupon->deviceID, coupon->couponID, endpoints.proxyBase);
    }
    return std::nullopt;
}

// ---- states ----

GeminiAPIInteractionState nextState(const tolms::GeminiImageGenerateResponse& reply, platform::Clock& clock) {
    const bool noCandidates = !reply.candidates || reply.candidates->empty();
    // A block reason counts only when there are no candidates; a reply that has some is read for
    // its content even if feedback is present.
    if (noCandidates && reply.promptFeedback && reply.promptFeedback->blockReason) {
        const auto& feedback = *reply.promptFeedback;
        // value_or evaluates its argument even when a message exists, so `blockReason` is
        // dereferenced either way; the condition above guarantees it is set.
        return GeminiFailure(GeminiError::textOnly(
            feedback.blockReasonMessage.value_or("Gemini blocked the prompt (" + *feedback.blockReason + ")")));
    }
    // A reply is read whole or not at all: without its candidates, a candidate without its content
    // or a content without its parts, or a part that is neither text nor inline data, it is no
    // answer this client can read.
    if (!reply.candidates) {
        return GeminiFailure(LLMError::jsonParsingFailed(std::string(kParseFailure)));
    }
    // A missing finish reason does not count as ended early, so a candidate with neither content
    // nor reason is a parsing failure.
    const auto endedEarly = [](const tolms::GeminiImageGenerateResponse::Candidate& candidate) {
        return candidate.finishReason && *candidate.finishReason != "STOP";
    };
    std::vector<RuckStepOutput> outputs;
    for (const auto& candidate : *reply.candidates) {
        if (!candidate.content || !candidate.content->parts) {
            // A candidate the service ended early (its safety filters, say) may come without any.
            if (endedEarly(candidate)) {
                continue;
            }
            return GeminiFailure(LLMError::jsonParsingFailed(std::string(kParseFailure)));
        }
        for (const auto& part : *candidate.content->parts) {
            // Text is tested first, so a part with both text and inline data yields only the text.
            // Presence is what counts: an empty string still becomes an output.
            if (part.text) {
                outputs.emplace_back(madeTolm(Tolm::Kind::text, *part.text, clock));
            } else if (part.inlineData) {
                outputs.emplace_back(madeTolm(
                    Tolm::Kind::image, dataURLText(part.inlineData->mimeType, part.inlineData->data.text()), clock));
            } else {
                return GeminiFailure(LLMError::jsonParsingFailed(std::string(kParseFailure)));
            }
        }
    }
    // An answer whose candidates all ended without a result (its safety filters held the image
    // back, say) is that refusal, in the service's words where it gave some.
    if (outputs.empty()) {
        // The first candidate that ended early speaks for the reply. If another candidate gave a
        // part, `outputs` is not empty and this refusal is not reported. With "SAFETY" and no
        // message the text reads "Gemini ended without a result (SAFETY)".
        for (const auto& candidate : *reply.candidates) {
            if (endedEarly(candidate)) {
                return GeminiFailure(GeminiError::textOnly(candidate.finishMessage.value_or(
                    "Gemini ended without a result (" + *candidate.finishReason + ")")));
            }
        }
    }
    // An empty candidate list reads as no outputs; the job decides what an answer without any
    // means.
    return outputs;
}

// Decides what follows a start or status reply. An absent `done` means still running, and a
// finished operation needs no name, which is why the name is tested only afterwards.
GeminiAPIInteractionState nextState(const tolms::GeminiOperationStatus& operation, const GeminiAPIInteraction& answered,
                                    platform::Clock& clock) {
    if (operation.done.value_or(false)) {
        return finishedOperation(operation, answered, clock);
    }
    // The name may become the path of the next signed request, so it is checked before it is
    // stored in an interaction.
    if (!operation.name || !isPlainOperationName(*operation.name)) {
        return GeminiFailure(GeminiError::invalidResponse("the operation has no usable name"));
    }
    if (const auto* check = std::get_if<CheckOperationStatus>(&answered)) {
        // `count` is the number of the check just answered. With a maximum of 3, an unfinished
        // answer to check 2 schedules check 3, and an unfinished answer to check 3 ends the job.
        if (check->attempt.count >= check->attempt.maximum) {
            return GeminiFailure(LLMError::unknown("Gemini API action timed out."));
        }
        PollAttempt next = check->attempt;
        ++next.count;
        // The name comes from the latest reply, not from the previous check, while the interval is
        // carried along in the attempt and becomes the wait before the next check.
        return GeminiNextInteraction{CheckOperationStatus{check->model, *operation.name, next}, next.interval};
    }
    // Anything other than a status check starts the count afresh with a default attempt.
    return GeminiNextInteraction{CheckOperationStatus{modelOf(answered), *operation.name, PollAttempt{}}};
}

// ---- errors ----

GeminiFailure mapServiceError(const ServiceError& error) {
    // Works from the error alone, without a reply body, so an HTTP failure gets only its status
    // number as text. `statusFailure` handles replies whose body may say more and comes here for
    // the rest.
    switch (error.kind()) {
        case ServiceError::Kind::decodeError:
            return LLMError::jsonParsingFailed(std::string(kParseFailure));
        case ServiceError::Kind::clientError:
            if (error.status() == 402) {
                return GeminiError::couponTooLow();
            }
            return GeminiError::apiError("HTTP " + std::to_string(error.status()), error.status(), {});
        case ServiceError::Kind::serverError:
            return GeminiError::apiError("HTTP " + std::to_string(error.status()), error.status(), {});
        case ServiceError::Kind::networkError:
            return LLMError::unknown("Encountered a networking problem interacting with Gemini");
        default:
            return LLMError::unknown("Unexpected error interacting with Gemini");
    }
}

// ---- the interactor ----

GeminiAPIInteractor::GeminiAPIInteractor(GeminiAuthorizationSource authorization)
    : GeminiAPIInteractor(std::move(authorization), Options{}) {}

GeminiAPIInteractor::GeminiAPIInteractor(GeminiAuthorizationSource authorization, Options options)
    : authorization_(std::move(authorization)), options_(std::move(options)) {}

// The options hold a plain pointer, so a loader passed in must outlive the interactor; null
// selects the shared one.
const accounts::ServiceLoader& GeminiAPIInteractor::loader() const {
    return options_.loader != nullptr ? *options_.loader : accounts::serviceLoader();
}

std::expected<tolms::URLRequest, ServiceError> GeminiAPIInteractor::makeRequest(
    const GeminiAuthorization& authorization, std::string_view endpoint) const {
    std::string text = authorization.baseURL;
    text.append(endpoint);
    auto request = accounts::makeRequest(text);
    if (!request) {
        return request;
    }
    // Signing comes once the address has parsed, and an authorization without a signing function
    // sends the request as it is.
    return authorization.sign ? authorization.sign(std::move(*request)) : std::move(*request);
}

// Performs one JSON exchange: authorize, build and sign, apply `configure`, load, check the
// status, decode. Each step returns its failure at once, so a later step can rely on the earlier
// ones.
template <class Reply>
std::expected<Reply, GeminiFailure> GeminiAPIInteractor::request(std::string_view endpoint,
                                                                 const accounts::ServiceRequestModifier& configure,
                                                                 const std::stop_token& stop) const {
    if (!authorization_) {
        return std::unexpected(mapServiceError(ServiceError::notFound()));
    }
    auto authorization = TAMSEL_TRY_OR(authorization_(), mapServiceError);
    auto made = TAMSEL_TRY_OR(accounts::chain(makeRequest(authorization, endpoint), {configure}), mapServiceError);
    auto result = loader().data(made, stop);
    if (!result || !result->response.http) {
        return std::unexpected(
            transferFailure(stop, result ? std::nullopt : std::optional<tolms::URLError>(result.error())));
    }
    // The status is judged before decoding, because an error body does not have the shape of
    // `Reply` and would otherwise surface as a parsing failure.
    if (auto rejected = ServiceError::fromStatus(result->response.http->statusCode)) {
        return std::unexpected(statusFailure(*rejected, result->body));
    }
    // The bytes move into shared ownership only now, since the status check above still reads
    // `result->body`. Handing the owner to the decoder lets it keep the buffer alive.
    const auto body = std::make_shared<const tolms::Bytes>(std::move(result->body));
    auto decoded = TAMSEL_TRY_OR(accounts::detail::decodeText<Reply>(*body, body), [&](auto&& error) {
        return mapServiceError(ServiceError::decodeError(std::nullopt, error.message()));
    });
    return decoded;
}

std::expected<std::filesystem::path, GeminiFailure> GeminiAPIInteractor::download(const std::string& geminiURL,
                                                                                  const std::stop_token& stop) const {
    // Only the service's own file addresses are fetched, and only through the request's base: the
    // credential never goes to another host.
    const std::string& providerBase = options_.providerAPIBase;
    // Every string starts with an empty prefix, so an empty base has to be refused separately or
    // it would let any address through.
    if (providerBase.empty() || !geminiURL.starts_with(providerBase)) {
        return std::unexpected(GeminiError::invalidResponse("the video's address is not a Gemini API file"));
    }
    // Only the part after the provider's base is kept and later joined to the authorization's own
    // base, so with a coupon the same file is fetched through the proxy.
    const std::string_view endpoint = std::string_view(geminiURL).substr(providerBase.size());
    if (!staysBelowBase(endpoint)) {
        return std::unexpected(GeminiError::invalidResponse("the video's address is not a Gemini API file"));
    }
    if (!authorization_) {
        return std::unexpected(mapServiceError(ServiceError::notFound()));
    }
    auto authorization = TAMSEL_TRY_OR(authorization_(), mapServiceError);
    auto made = TAMSEL_TRY_OR(accounts::chain(makeRequest(authorization, endpoint), {method("GET")}), mapServiceError);
    made = accounts::waitingForResult(std::move(made));
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        return std::unexpected(mapServiceError(ServiceError::networkError()));
    }
    auto result = TAMSEL_TRY_OR(loader().download(made, folder, stop),
                                [&](auto&& error) { return transferFailure(stop, error); });
    // From here on each failure path must call this, or the downloaded file stays in the temporary
    // folder. The error_code overload keeps a failed removal from throwing and hiding the real
    // failure.
    const auto removeFile = [&] { std::filesystem::remove(result.location, error); };
    if (!result.response.http) {
        removeFile();
        return std::unexpected(transferFailure(stop, std::nullopt));
    }
    if (auto rejected = ServiceError::fromStatus(result.response.http->statusCode)) {
        // The loader wrote the refusal into the file, so its text has to be read before the file
        // is removed.
        const std::string body = accounts::refusedDownloadBody(result.location);
        removeFile();
        return std::unexpected(statusFailure(*rejected, body));
    }
    // A 200 that holds no video (a captive portal's page) must not become the job's output.
    if (const platform::MediaType* content = platform::mediaTypeOfFile(result.location);
        content == nullptr || content->kind != platform::MediaKind::video) {
        removeFile();
        return std::unexpected(GeminiError::invalidResponse("the downloaded file is not a video"));
    }
    // On success the file is left in place and the caller takes over its path.
    return result.location;
}

// Performs one interaction and says what follows. Failures of the request itself come back as the
// unexpected value, those read from a reply as a state; `send` treats both alike.
std::expected<GeminiAPIInteractionState, GeminiFailure> GeminiAPIInteractor::exchange(
    const GeminiAPIInteraction& interaction, const std::stop_token& stop) const {
    platform::Clock& clock = *options_.clock;
    if (const auto* generate = std::get_if<GenerateContent>(&interaction)) {
        auto reply = TAMSEL_TRY(request<tolms::GeminiImageGenerateResponse>(endpointOf(*generate),
                                                                            postJsonForResult(generate->body), stop));
        return nextState(reply, clock);
    }
    if (const auto* download = std::get_if<DownloadContent>(&interaction)) {
        auto file = TAMSEL_TRY(this->download(download->geminiURL, stop));
        // A download is the last link of a chain, so its output is returned without asking
        // `nextState`.
        return std::vector<RuckStepOutput>{TemporaryVideoFile{file, "video/mp4"}};
    }
    // The lambda is called on the spot so that three ways of asking share one result type and one
    // `nextState` call.
    const auto operation = TAMSEL_TRY([&] {
        if (const auto* predict = std::get_if<PredictLongRunning>(&interaction)) {
            return request<tolms::GeminiOperationStatus>(endpointOf(*predict), postJsonForResult(predict->body), stop);
        }
        // Takes whatever the branches above left over. A new interaction alternative needs its own
        // branch, or std::get throws here.
        const auto& check = std::get<CheckOperationStatus>(interaction);
        if (isVertexOperation(check.operation)) {
            return request<tolms::GeminiOperationStatus>("models/" + check.model + ":fetchPredictOperation",
                                                         postJson(tolms::OperationRequest{check.operation}), stop);
        }
        return request<tolms::GeminiOperationStatus>(check.operation, method("GET"), stop);
    }());
    return nextState(operation, interaction, clock);
}

std::expected<std::vector<RuckStepOutput>, GeminiFailure> GeminiAPIInteractor::send(GeminiAPIInteraction interaction,
                                                                                    std::stop_token stop) const {
    while (true) {
        // Tested at the top of every round, so a stop that arrives between two interactions
        // prevents the next request.
        if (stop.stop_requested()) {
            return std::unexpected(GeminiError::cancelled());
        }
        auto state = TAMSEL_TRY(exchange(interaction, stop));
        if (auto* outputs = std::get_if<std::vector<RuckStepOutput>>(&state)) {
            return std::move(*outputs);
        }
        if (auto* failure = std::get_if<GeminiFailure>(&state)) {
            return std::unexpected(std::move(*failure));
        }
        auto& next = std::get<GeminiNextInteraction>(state);
        // A zero wait skips the clock altogether. A false result from `sleepFor` ends the job as
        // cancelled instead of sending the next check early.
        if (next.waitBefore > std::chrono::nanoseconds::zero() && !options_.clock->sleepFor(next.waitBefore, stop)) {
            return std::unexpected(GeminiError::cancelled());
        }
        // `next` refers into `state`, which lives for this round only, so the interaction is moved
        // out before the loop starts again.
        interaction = std::move(next.interaction);
    }
}

}  // namespace tamsel::clients
