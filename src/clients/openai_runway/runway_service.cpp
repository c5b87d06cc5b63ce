/*
 * Creates a generation task at Runway over HTTP, waits for it to end and fetches the result into a
 * cache folder. A task starts in createTaskWithBody, pollTask takes a task id and turns it into an
 * output URL, and download turns such a URL into a local file; each step blocks the calling thread
 * and takes a stop token. The three share the transport, clock and folders of the options, the
 * key, and a redactor built from that key which cleans provider text before it is logged or
 * recorded. Failures come back as RunwayServiceError values whose kind tells transport, service,
 * encoding, decoding and file trouble apart.
 */
#include "clients/openai_runway/runway_service.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>
#include <glib.h>

#include "accounts/request_helpers.hpp"
#include "accounts/service_endpoints.hpp"
#include "jobs/api_exchange_capture.hpp"
#include "jobs/provider_request_helpers.hpp"
#include "platform/atomic_file.hpp"
#include "platform/decode_failure_dump.hpp"
#include "platform/json_fields.hpp"
#include "platform/percent_encoding.hpp"
#include "platform/small_helpers.hpp"
#include "platform/try.hpp"
#include "platform/unicode.hpp"
#include "records/generation_error.hpp"

namespace tamsel::clients {

namespace fs = std::filesystem;
using records::GenerationEvent;
using records::GenerationStatusEvent;

namespace {

// Seconds set on every request that runwayRequest builds. Status checks keep it as it is, while
// task creation passes its request on through waitingForResult.
constexpr double kRequestTimeout = 60;
// Seconds between status checks: the pause starts here and doubles up to kLongestPause, giving 2,
// 4, 8, 10, 10 and so on.
constexpr double kFirstPause = 2;
constexpr double kLongestPause = 10;
// A wait longer than this is no wait the user is still watching; it also keeps the deadline
// arithmetic far from overflow.
constexpr double kLongestWait = 7 * 24 * 3600.0;

// The code is either the provider's HTTP status or one of RunwayServiceError's own constants. The
// reply stays empty where no provider answer explains the failure.
RunwayServiceError serviceError(std::int64_t code, std::string description,
                                std::optional<nlohmann::ordered_json> reply = std::nullopt) {
    return RunwayServiceError{RunwayServiceError::Kind::service, code, std::move(description), std::move(reply), {}};
}

// The text is copied before the error is moved into the last field, because the result carries
// both.
RunwayServiceError transportError(tolms::URLError error) {
    std::string description = error.description;
    return RunwayServiceError{RunwayServiceError::Kind::transport, 0, std::move(description), {}, std::move(error)};
}

// A stop during a pause is reported in the same shape as a transfer the transport cancelled, so a
// caller has one case to recognise.
RunwayServiceError cancelled() {
    return transportError(tolms::URLError{tolms::URLError::Code::cancelled, "cancelled"});
}

// Bytes that are not UTF-8 are replaced as a whole: the text ends up in JSON records, and
// nlohmann's dump throws on broken UTF-8 by default.
std::string replyText(const std::string& body, const platform::SecretRedactor& secrets) {
    return platform::isValidUtf8(body) ? secrets.redact(body) : std::string("(unreadable)");
}

// The provider's reply as the failure records carry it, and the object it parsed to, if any.
nlohmann::ordered_json errorResponse(int status, const std::string& body, const platform::SecretRedactor& secrets) {
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["http_status"] = status;
    record["raw_response"] = replyText(body, secrets);
    // Only a JSON object is added in parsed form. An array, a bare string or an HTML page remains
    // visible in raw_response alone, and errorText then finds nothing.
    if (auto parsed = platform::parseOrderedJson(body); parsed && parsed->is_object()) {
        record["parsed_error"] = secrets.redactJson(*parsed);
    }
    return record;
}

// The reply's "error" text when it is a JSON object holding one.
std::optional<std::string> errorText(const nlohmann::ordered_json& record) {
    // Reads the record rather than the raw body, so the text it returns has already been through
    // the redactor.
    const auto parsed = record.find("parsed_error");
    if (parsed == record.end()) {
        return std::nullopt;
    }
    // An "error" that is itself an object, as in {"error": {"code": 1}}, also gives nothing, and
    // the caller falls back to its fixed message.
    const auto error = parsed->find("error");
    if (error == parsed->end() || !error->is_string()) {
        return std::nullopt;
    }
    return error->get<std::string>();
}

template <class T>
std::expected<T, platform::JsonError> decode(const std::string& body) {
    return platform::decodeJsonText<T>(body);
}

// Shared by task creation and status checks. The download builds its request without this
// function, so no bearer header is set for the host that serves the output.
tolms::URLRequest runwayRequest(const tolms::URL& url, const std::string& apiKey) {
    tolms::URLRequest request;
    request.url = url;
    request.timeoutInterval = kRequestTimeout;
    request.headers.set("Authorization", "Bearer " + apiKey);
    request.headers.set("Content-Type", "application/json");
    request.headers.set("X-Runway-Version", std::string(RunwayService::kAPIVersion));
    return request;
}

// Rebuilds the answer as readable text for the debug folder. The "HTTP/1.1" is fixed text, not the
// protocol actually used. Headers known to be secret are masked by name, then the whole text is
// redacted once more, which covers a key echoed in another header or in the body.
std::string responseText(const tolms::HTTPURLResponse& response, const std::string& body,
                         const platform::SecretRedactor& secrets) {
    std::string text = fmt::format("HTTP/1.1 {} {}\n", response.statusCode, httpReasonPhrase(response.statusCode));
    for (const auto& [name, value] : response.headers.entries()) {
        text += fmt::format("{}: {}\n", name,
                            platform::isSecretHeader(name) ? platform::kRedactedHeaderValue : std::string_view(value));
    }
    text += '\n';
    // A binary body is left out, and the status line and headers still get written.
    if (platform::isValidUtf8(body)) {
        text += body;
    }
    return secrets.redact(text);
}

// Refuses file URLs and the like as well as URLs without a host. pollTask applies it to the task's
// output and download applies it again, since it can be called with a URL from elsewhere.
bool isWebURL(const tolms::URL& url) {
    const std::string scheme = url.scheme();
    return (scheme == "https" || scheme == "http") && !url.host().empty();
}

// The URL's last path component as a plain file name, or nothing when it could name anything
// else (a folder step, another folder, nothing at all).
std::optional<std::string> cacheFileName(const tolms::URL& url) {
    // The last component is cut off first, then percent-decoded, and the checks run on the decoded
    // text. "/out/a%20b.mp4" gives "a b.mp4", while "/out/..%2Fx" gives "../x" and is refused for
    // its slash. Checking before decoding would let that second name through. A path ending in a
    // slash leaves an empty name, which is refused too.
    const std::string path = url.path().value_or("");
    const std::size_t slash = path.rfind('/');
    const auto name = platform::percentDecode(slash == std::string::npos ? path : path.substr(slash + 1));
    // The explicit length 3 keeps the NUL character in the searched set; built from the literal
    // alone, the view would end before it.
    if (!name || name->empty() || *name == "." || *name == ".." || !platform::isValidUtf8(*name) ||
        name->find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
        return std::nullopt;
    }
    return name;
}

}  // namespace

// The returned views point at string literals, so they stay valid for the life of the process.
std::string_view httpReasonPhrase(int statusCode) {
    switch (statusCode) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 413:
            return "Payload Too Large";
        case 415:
            return "Unsupported Media Type";
        case 422:
            return "Unprocessable Entity";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        // An unlisted status has an empty phrase, and responseText then writes just the number, as
        // in "HTTP/1.1 418 ".
        default:
            return {};
    }
}

// The transport is made on the first call and shared by every later Options value, so the
// transport limits are read once. The endpoint and the cache folder are looked up again on each
// call.
RunwayService::Options RunwayService::defaultOptions() {
    // One client for every Runway job of the process.
    static const std::shared_ptr<tolms::HTTPTransport> session =
        std::make_shared<tolms::DefaultTransport>(accounts::transportLimits());
    const auto& configured = accounts::ServiceEndpoints::current().runway;
    // The clock is passed as a plain pointer and is not owned by the options. The result of
    // parsing kDefaultBase is dereferenced directly, so that constant has to stay a valid URL.
    return Options{
        session,
        &platform::Clock::real(),
        configured ? *configured : *tolms::URL::parse(kDefaultBase),
        fs::path(g_get_user_cache_dir()) / "Kivoden" / "Runway",
    };
}

// The redactor is built from the member apiKey_, because the parameter has been moved from by
// then. Members are initialised in declaration order, so apiKey_ must stay declared before
// secrets_.
RunwayService::RunwayService(std::string apiKey, Options options)
    : logger_(platform::Logger::defaultSubsystem("com.kivoden"), "RunwayService"),
      apiKey_(std::move(apiKey)),
      secrets_(std::make_shared<const platform::SecretRedactor>(std::vector<std::string>{apiKey_})),
      options_(std::move(options)) {}

// Takes the body already encoded, or the error its encoding gave, and returns the decoded answer
// to the POST. The debug folder is optional, and trouble writing to it is logged without ending
// the job.
std::expected<RunwayTaskInitResponse, RunwayServiceError> RunwayService::createTaskWithBody(
    std::string_view path, std::expected<std::string, platform::JsonError> body,
    const std::optional<fs::path>& debugFolder, std::stop_token stop) {
    // Tested first, so a body that could not be encoded leaves no debug file and sends nothing.
    if (!body) {
        return std::unexpected(
            RunwayServiceError{RunwayServiceError::Kind::encoding, 0, body.error().message(), {}, {}});
    }
    // Runway may keep a new task's answer back while it is busy; only its status checks are quick.
    tolms::URLRequest request = accounts::waitingForResult(runwayRequest(options_.base.appendingPath(path), apiKey_));
    request.httpMethod = "POST";
    request.setBody(*body);

    // Written before sending, so the request can be inspected even when the transfer fails.
    if (debugFolder) {
        if (!platform::writeFileAtomically(*debugFolder / "request_raw.txt", secrets_->redact(jobs::debugText(request)),
                                           platform::Durability::none)) {
            logger_.error("Could not write request_raw.txt");
        }
    }

    // Sent once and not repeated on failure, unlike the status checks: a second POST could create
    // a second task.
    auto exchange = TAMSEL_TRY_OR(options_.transport->data(request, stop), transportError);
    const std::string& reply = exchange.body;
    if (const auto& http = exchange.response.http) {
        if (debugFolder) {
            if (!platform::writeFileAtomically(*debugFolder / "response_raw.txt", responseText(*http, reply, *secrets_),
                                               platform::Durability::none)) {
                logger_.error("Could not write response_raw.txt");
            }
            // The raw text above is written for any HTTP answer, this indented copy only for a
            // reply that parses as JSON.
            if (auto parsed = platform::parseOrderedJson(reply)) {
                auto pretty = platform::writeJson(secrets_->redactJson(*parsed), platform::JsonStyle{.pretty = true});
                if (!pretty || !platform::writeFileAtomically(*debugFolder / "response_raw.json", *pretty,
                                                              platform::Durability::none)) {
                    logger_.error("Could not write response_raw.json");
                }
            }
        }
        const int status = http->statusCode;
        // A 429 does not return here but goes on to the decoder below: if its body decodes as a
        // task, the task counts as created and pollTask can wait for it. A body that does not
        // decode ends as a decoding error.
        if (status == 429) {
            logger_.info("⏳ Runway task throttled (429): will be queued when capacity available");
        } else if (status != 200) {
            // With status 400 and the body {"error":"bad ratio"}, the failure gets code 400, the
            // message "bad ratio" and the whole record as its reply. Without an "error" text the
            // fixed message stands in.
            logger_.error(fmt::format("❌ Runway error {}:\n{}", status, replyText(reply, *secrets_)));
            auto record = errorResponse(status, reply, *secrets_);
            std::string message = errorText(record).value_or("HTTP error submitting task");
            return std::unexpected(serviceError(status, std::move(message), std::move(record)));
        }
    }
    auto decoded = decode<RunwayTaskInitResponse>(reply);
    // The decoder's message is redacted because it may quote parts of the reply.
    if (!decoded) {
        return std::unexpected(RunwayServiceError{
            RunwayServiceError::Kind::decoding, 0, secrets_->redact(decoded.error().message()), {}, {}});
    }
    return std::move(*decoded);
}

// Asks for the task's status until it succeeds, fails, is stopped or runs out of time, and returns
// the output URL. Progress goes out on statusEvents. A timeout and a failed or canceled task also
// send a failure event; the other errors are only returned, so reporting them is up to the caller.
std::expected<tolms::URL, RunwayServiceError> RunwayService::pollTask(
    std::string_view id, const records::GenerationContext& context,
    platform::Broadcast<GenerationStatusEvent>& statusEvents, double timeoutSeconds, std::stop_token stop) {
    platform::Clock& clock = *options_.clock;
    // Negative, NaN and infinite limits become 0, and anything above a week is cut to 604800
    // seconds. The finite test has to come first, because clamp passes NaN through and converting
    // that to an integer duration is undefined.
    const double wait = std::isfinite(timeoutSeconds) ? std::clamp(timeoutSeconds, 0.0, kLongestWait) : 0.0;
    const auto deadline =
        clock.now() + std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(wait));
    // Without a name the request would ask for the list of every task.
    const std::optional<tolms::URL> url = options_.base.appendingPath("tasks").appendingIdentifier(id);
    if (!url) {
        return std::unexpected(
            RunwayServiceError{RunwayServiceError::Kind::decoding, 0, "Runway named no task", {}, {}});
    }
    const auto send = [&](GenerationEvent::Value event, std::string message) {
        statusEvents.send(GenerationStatusEvent{context.interactionId, context, GenerationEvent{std::move(event)},
                                                std::move(message)});
    };

    // Counts checks from 1, including those that got no usable answer, so the number shown to the
    // user can jump.
    std::int64_t attempt = 1;
    double pause = kFirstPause;
    // False when the wait was stopped.
    const auto pauseBeforeNextCheck = [&] {
        if (!clock.sleepFor(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(pause)),
                            stop)) {
            return false;
        }
        ++attempt;
        // Checks start roughly 0, 2, 6, 14 and 24 seconds in, plus the time the requests
        // themselves take.
        pause = std::min(2 * pause, kLongestPause);
        return true;
    };
    while (true) {
        // The limit is looked at only here, between checks, and cuts short neither a pause nor a
        // request. With a limit of 20 seconds, the check at 14 is followed by a 10 second pause,
        // and the timeout is reported at about 24.
        if (clock.now() > deadline) {
            send(GenerationEvent::GenerationFailed{records::GenerationError::timeout("Runway")},
                 "Runway request timed out");
            return std::unexpected(serviceError(RunwayServiceError::kTimedOut, "Runway task timed out"));
        }
        auto exchange = options_.transport->data(runwayRequest(*url, apiKey_), stop);
        if (!exchange) {
            // A requested stop ends the wait even when the transport names another cause; the
            // error is passed on unchanged, so its code need not be cancelled.
            if (exchange.error().code == tolms::URLError::Code::cancelled || stop.stop_requested()) {
                return std::unexpected(transportError(std::move(exchange.error())));
            }
            // A check that got no answer says nothing of the task, which runs on at Runway and is
            // paid for: ask again until the job's own limit.
            logger_.error(fmt::format("⚠️ Runway status check failed, asking again: {}",
                                      secrets_->redact(exchange.error().description)));
            if (!pauseBeforeNextCheck()) {
                return std::unexpected(cancelled());
            }
            continue;
        }
        const std::string& reply = exchange->body;
        // Decoding comes before the status test: a reply that reads as a task is used whatever its
        // HTTP status, and the status matters only when the body is no task.
        auto task = decode<RunwayTask>(reply);
        const auto& http = exchange->response.http;
        if (!task && http && !http->succeeded()) {
            if (jobs::isRetryableStatus(http->statusCode)) {
                // Runway busy or throttling its checks: the task itself did not fail.
                logger_.error(fmt::format("⚠️ Runway status check answered {}, asking again", http->statusCode));
                if (!pauseBeforeNextCheck()) {
                    return std::unexpected(cancelled());
                }
                continue;
            }
            // A refusal (a revoked key, a task that does not exist) is no status: end with the
            // provider's own words.
            logger_.error(fmt::format("❌ Runway error {}:\n{}", http->statusCode, replyText(reply, *secrets_)));
            auto record = errorResponse(http->statusCode, reply, *secrets_);
            std::string message = errorText(record).value_or("HTTP error checking task");
            return std::unexpected(serviceError(http->statusCode, std::move(message), std::move(record)));
        }
        // Reached when the answer was not an HTTP failure and still does not read as a task. This
        // ends the wait without asking again. Both texts are redacted first because the dump goes
        // to disk.
        if (!task) {
            const platform::SafeDecoderError dump(secrets_->redact(reply), secrets_->redact(task.error().message()));
            if (options_.decoderDebugFolder) {
                dump.writeDebugFiles("runway_poll", *options_.decoderDebugFolder, std::chrono::system_clock::now());
            } else {
                dump.writeDebugFiles("runway_poll");
            }
            return std::unexpected(
                serviceError(RunwayServiceError::kUnreadableStatus, "Runway task could not be parsed"));
        }

        const RunwayStatus status = RunwayStatus::fromWire(task->status);
        switch (status.value()) {
            case RunwayStatus::Case::queued:
            case RunwayStatus::Case::pending:
            case RunwayStatus::Case::throttled:
                // These three states share one event, the only one that carries the attempt
                // number.
                send(GenerationEvent::CheckingGenerationStatus{attempt},
                     fmt::format("Checking Runway status (attempt {})...", attempt));
                break;
            case RunwayStatus::Case::processing:
                send(GenerationEvent::ProcessingGenerationResult{}, "Processing with Runway...");
                break;
            case RunwayStatus::Case::running:
                send(GenerationEvent::StartingGeneration{}, "Generating content with Runway...");
                break;
            // A state this code does not know is not taken as an end: it is logged, sends no
            // event, and the checks go on until the limit.
            case RunwayStatus::Case::unknown:
                logger_.error(fmt::format("⚠️ Unknown Runway status: {}", secrets_->redact(status.text())));
                break;
            case RunwayStatus::Case::succeeded: {
                std::optional<tolms::URL> output;
                // Only the first output is used, and further ones are ignored. A missing, empty,
                // unparsable or non-web entry all end as kNoOutput, although the task itself
                // succeeded.
                if (task->output && !task->output->empty()) {
                    output = tolms::URL::parse(task->output->front());
                }
                if (!output || !isWebURL(*output)) {
                    return std::unexpected(
                        serviceError(RunwayServiceError::kNoOutput, "Runway SUCCEEDED without output URL"));
                }
                return *output;
            }
            case RunwayStatus::Case::canceled:
            case RunwayStatus::Case::failed: {
                // Redacted once, then used for both the event and the returned error, which have
                // different fallback texts when Runway gives no reason.
                std::optional<std::string> text = task->errorMessage();
                if (text) {
                    text = secrets_->redact(*text);
                }
                statusEvents.send(GenerationStatusEvent::taskFailure(context, text.value_or("Generation failed")));
                // The record is given a fixed 200, since what failed is the task and not the
                // status request.
                return std::unexpected(serviceError(RunwayServiceError::kTaskFailed,
                                                    text.value_or("Runway generation failed"),
                                                    errorResponse(200, reply, *secrets_)));
            }
        }
        // Only unfinished and unknown states get here: their break leaves the switch, while the
        // final states return from inside it.
        if (!pauseBeforeNextCheck()) {
            return std::unexpected(cancelled());
        }
    }
}

// Fetches the output into the cache folder and returns its path there. The file gets its final
// name only after the HTTP status and the media type have been checked, so a rejected answer does
// not replace an earlier file.
std::expected<fs::path, RunwayServiceError> RunwayService::download(const tolms::URL& url, platform::MediaKind expected,
                                                                    std::stop_token stop) {
    // The name is settled before any folder is made or request sent, so an unusable URL costs
    // nothing.
    const auto name = isWebURL(url) ? cacheFileName(url) : std::nullopt;
    if (!name) {
        return std::unexpected(serviceError(RunwayServiceError::kNoOutput,
                                            "Runway output URL does not name a file: " + url.displayString()));
    }
    const fs::path folder = options_.cacheFolder;
    // The folder has to exist first, because the transport is told to put its file there.
    if (auto created = platform::createDirectoryIfNeeded(folder); !created) {
        return std::unexpected(
            RunwayServiceError{RunwayServiceError::Kind::fileSystem, 0, created.error().message(), {}, {}});
    }
    tolms::URLRequest request;
    request.url = url;
    // The output may be large and its server slow to start: it gets a result's wait.
    request = accounts::waitingForResult(std::move(request));
    // Fetching into the destination's own folder keeps the later move within one directory.
    auto fetched = TAMSEL_TRY_OR(options_.transport->download(request, folder, stop), transportError);
    const auto& http = fetched.response.http;
    // An answer without HTTP details counts as a failure with status 0, whereas createTaskWithBody
    // goes on to decode such an answer.
    if (!http || !http->succeeded()) {
        std::error_code ignored;
        // The error_code overload keeps remove from throwing, and its outcome is dropped so that
        // the caller gets the original failure.
        fs::remove(fetched.location, ignored);
        const int status = http ? http->statusCode : 0;
        return std::unexpected(
            serviceError(status, fmt::format("Runway output download failed with HTTP status {}", status)));
    }
    // A successful status does not prove that the body is the expected media. An unrecognised type
    // gives a null pointer, which must be tested before kind is read.
    if (const platform::MediaType* content = platform::mediaTypeOfFile(fetched.location);
        content == nullptr || content->kind != expected) {
        std::error_code ignored;
        fs::remove(fetched.location, ignored);
        return std::unexpected(serviceError(
            RunwayServiceError::kNoOutput,
            fmt::format("Runway output is not {}", expected == platform::MediaKind::image ? "an image" : "a video")));
    }
    // The name comes from the URL alone, so two outputs whose URLs end in the same component share
    // one path and the later takes the earlier one's place.
    const fs::path destination = folder / *name;
    // If the move fails, the fetched file is removed as well, so nothing is left under its
    // temporary name.
    if (auto moved = platform::moveReplacing(fetched.location, destination); !moved) {
        std::error_code ignored;
        fs::remove(fetched.location, ignored);
        return std::unexpected(
            RunwayServiceError{RunwayServiceError::Kind::fileSystem, 0, moved.error().message(), {}, {}});
    }
    return destination;
}

}  // namespace tamsel::clients
