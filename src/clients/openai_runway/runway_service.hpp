#pragma once

// The application's client for the Runway task API, made for one flow run with the user's own
// Runway key (Runway never goes through the maker's proxy). It creates a task, follows it until it
// ends, and downloads its first output into the Runway cache folder:
//
//   RunwayService service(key);
//   auto task = service.createTask("text_to_image", body, pack.dir, stop);
//   auto output = service.pollTask(task->id, context, notifier.statusEvents(), 180, stop);
//   auto file = service.download(*output, platform::MediaKind::video, stop);
//
// The creation request and its reply are kept in the job folder ("request_raw.txt",
// "response_raw.txt", "response_raw.json"); credentials in them read "<redacted>", and so does the
// key wherever a reply quotes it (files, log lines, errors, status texts). The wait sends
// the job's status events itself. Every call blocks: run it on a worker thread. One caller at a
// time per instance; each flow run makes its own.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "clients/openai_runway/runway_wire.hpp"
#include "platform/broadcast.hpp"
#include "platform/clock.hpp"
#include "platform/json.hpp"
#include "platform/json_record.hpp"
#include "platform/logger.hpp"
#include "platform/media_types.hpp"
#include "platform/secret_redactor.hpp"
#include "platform/try.hpp"
#include "records/generation_context.hpp"
#include "records/generation_status.hpp"
#include "tolms/core/transport.hpp"
#include "tolms/core/url.hpp"

namespace tamsel::clients {

// A failure of the service. Its own (domain "RunwayService") carry a code: 1 the wait ran out,
// 2 a task that succeeded without a usable output, 3 a task that failed or was cancelled, 4 an
// unreadable status reply, or the HTTP status of a refused task creation; the refusals (code 3
// and the HTTP statuses) also carry the provider's reply as "runway_error_response". The other
// kinds pass on what failed beneath: the transport (cancellation included), the JSON encoder or
// decoder, the file system.
struct RunwayServiceError {
    enum class Kind { service, transport, encoding, decoding, fileSystem };

    static constexpr std::string_view kDomain = "RunwayService";
    static constexpr std::int64_t kTimedOut = 1;
    static constexpr std::int64_t kNoOutput = 2;
    static constexpr std::int64_t kTaskFailed = 3;
    static constexpr std::int64_t kUnreadableStatus = 4;

    Kind kind = Kind::service;
    std::int64_t code = 0;
    // The text the user sees: the provider's own message where it gave one.
    std::string description;
    // {"http_status", "raw_response", and "parsed_error" when the reply was a JSON object}.
    std::optional<nlohmann::ordered_json> runwayErrorResponse;
    // For Kind::transport.
    std::optional<tolms::URLError> transport;

    std::string message() const { return description; }
    bool isCancelled() const { return transport && transport->code == tolms::URLError::Code::cancelled; }
};

class RunwayService {
public:
    static constexpr std::string_view kDefaultBase = "https://api.dev.runwayml.com/v1";
    static constexpr std::string_view kAPIVersion = "2024-11-06";

    struct Options {
        // The process-wide Runway client unless a test gives another.
        std::shared_ptr<tolms::HTTPTransport> transport;
        platform::Clock* clock = nullptr;
        // Ends in "/v1"; every path is appended to it.
        tolms::URL base;
        // Where outputs are downloaded to: the user's cache folder + "Kivoden/Runway".
        std::filesystem::path cacheFolder;
        // Where unreadable status replies are kept for inspection; nothing: the user's data folder.
        std::optional<std::filesystem::path> decoderDebugFolder;
    };

    // The shared Runway client (made once), the real clock, the API base (TAMSEL_RUNWAY_BASE_URL
    // for tests) and the cache folder.
    static Options defaultOptions();

    explicit RunwayService(std::string apiKey, Options options = defaultOptions());

    // POST base/<path> with the body as pretty-printed JSON and the three Runway headers. With a
    // debug folder, "request_raw.txt" is written before the send and, for any HTTP reply,
    // "response_raw.txt" and (when the body is JSON) "response_raw.json" after it; failures to
    // write are ignored. 200 and 429 (Runway queues the task) are decoded as the task's id; any
    // other status is refused with the body's "error" text or "HTTP error submitting task".
    template <class Body>
    [[nodiscard]] std::expected<RunwayTaskInitResponse, RunwayServiceError> createTask(
        std::string_view path, const Body& body, const std::optional<std::filesystem::path>& debugFolder,
        std::stop_token stop = {});
    // createTask, answering the task id.
    template <class Body>
    [[nodiscard]] std::expected<std::string, RunwayServiceError> submit(
        std::string_view path, const Body& body, const std::optional<std::filesystem::path>& packDirectory,
        std::stop_token stop = {});

    // Asks for the task at once and then after pauses of 2, 4, 8, 10, 10 ... seconds until it ends
    // or `timeoutSeconds` have passed (checked before every request), reporting the wait on
    // `statusEvents`. Answers the task's first output URL (http or https only). An empty id, which
    // would ask for the list of every task, is refused (decoding) before anything is sent.
    [[nodiscard]] std::expected<tolms::URL, RunwayServiceError> pollTask(
        std::string_view id, const records::GenerationContext& context,
        platform::Broadcast<records::GenerationStatusEvent>& statusEvents, double timeoutSeconds,
        std::stop_token stop = {});

    // A plain GET (no credentials) of the output into the cache folder, under the URL's last path
    // component, replacing an earlier file of that name. Only a 2xx answer whose bytes are media of
    // the `expected` kind is kept: anything else (a captive portal's page) fails the download.
    // Errors show the URL without its query and fragment, which carry the address's signature.
    [[nodiscard]] std::expected<std::filesystem::path, RunwayServiceError> download(const tolms::URL& url,
                                                                                    platform::MediaKind expected,
                                                                                    std::stop_token stop = {});

    const tolms::URL& base() const { return options_.base; }
    const platform::Logger& logger() const { return logger_; }

private:
    [[nodiscard]] std::expected<RunwayTaskInitResponse, RunwayServiceError> createTaskWithBody(
        std::string_view path, std::expected<std::string, platform::JsonError> body,
        const std::optional<std::filesystem::path>& debugFolder, std::stop_token stop);

    platform::Logger logger_;
    std::string apiKey_;
    // The key, cleaned out of every reply text before it is written, logged or handed on: a
    // refusal may quote it back.
    std::shared_ptr<const platform::SecretRedactor> secrets_;
    Options options_;
};

// "OK", "Bad Request" ... for the status line of a captured reply; "" for a code without one.
std::string_view httpReasonPhrase(int statusCode);

template <class Body>
std::expected<RunwayTaskInitResponse, RunwayServiceError> RunwayService::createTask(
    std::string_view path, const Body& body, const std::optional<std::filesystem::path>& debugFolder,
    std::stop_token stop) {
    return createTaskWithBody(path,
                              platform::writeJson(platform::jsonValueOf(body), platform::JsonStyle{.pretty = true}),
                              debugFolder, std::move(stop));
}

template <class Body>
std::expected<std::string, RunwayServiceError> RunwayService::submit(
    std::string_view path, const Body& body, const std::optional<std::filesystem::path>& packDirectory,
    std::stop_token stop) {
    auto task = TAMSEL_TRY(createTask(path, body, packDirectory, std::move(stop)));
    return std::move(task.id);
}

}  // namespace tamsel::clients
