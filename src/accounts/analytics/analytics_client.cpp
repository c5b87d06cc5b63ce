#include "accounts/analytics/analytics_client.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <system_error>
#include <utility>

#include "accounts/request_helpers.hpp"
#include "platform/atomic_file.hpp"
#include "platform/dates.hpp"
#include "platform/json.hpp"
#include "platform/json_record.hpp"
#include "platform/sha256.hpp"
#include "platform/try.hpp"

namespace tamsel::accounts {
namespace {

// A queue file larger than this is not read: a thousand events take a few hundred kilobytes.
constexpr std::size_t kQueueReadLimit = 8 * 1024 * 1024;
// Mixed into the hash, so that the identity matches no other hash of the same identifier.
constexpr std::string_view kIdentityLabel = "tamsel.analytics.identity:";

std::string compact(const nlohmann::json& value) {
    // Invalid UTF-8 in a name or a value (a provider's error text) becomes U+FFFD, never an
    // exception on a sender's thread.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> nonBlank(std::optional<std::string> text) {
    if (!text) return std::nullopt;
    if (std::ranges::all_of(*text, [](unsigned char c) { return std::isspace(c) != 0; })) return std::nullopt;
    return text;
}

// An event read back from the queue: an object with a text "event"; anything else (a line cut by
// a crash, foreign bytes) is dropped.
std::optional<nlohmann::json> readQueuedLine(std::string_view line) {
    auto parsed = platform::parseJson(line);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const auto name = parsed->find("event");
    if (name == parsed->end() || !name->is_string()) return std::nullopt;
    return std::move(*parsed);
}

bool isPermanentRefusal(int status) {
    return status >= 400 && status <= 499 && status != 408 && status != 429;
}

}  // namespace

std::optional<std::string> processEnvironment(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

AnalyticsConfiguration analyticsConfiguration(const platform::SettingsStore& settings,
                                              const EnvironmentLookup& environment) {
    AnalyticsConfiguration configuration;
    configuration.projectKey = environment(analytics_setting::projectKeyVariable);
    if (!configuration.projectKey) configuration.projectKey = settings.string(analytics_setting::projectKey);
    configuration.projectKey = nonBlank(std::move(configuration.projectKey));
    if (auto endpoint = environment(analytics_setting::endpointVariable)) {
        configuration.endpoint = std::move(*endpoint);
    } else if (auto stored = settings.string(analytics_setting::endpoint)) {
        configuration.endpoint = std::move(*stored);
    }
    configuration.queueFile = std::filesystem::path(g_get_user_state_dir()) / "tamsel" / "analytics-queue.jsonl";
    configuration.transport = std::make_shared<tolms::DefaultTransport>();
    return configuration;
}

AnalyticsClient::AnalyticsClient(platform::ThreadOwner* threads)
    : threads_(threads != nullptr ? threads : &ownThreads_),
      logger_(platform::Logger::defaultSubsystem(), "Analytics"),
      anonymousId_(platform::Uuid::random().text()) {}

AnalyticsClient::~AnalyticsClient() {
    ownThreads_.stopAndJoin();
}

std::string AnalyticsClient::distinctIdFor(const platform::Uuid& deviceId) {
    return platform::sha256Hex(std::string(kIdentityLabel) + deviceId.text());
}

void AnalyticsClient::setup(AnalyticsConfiguration configuration) {
    std::lock_guard lock(mutex_);
    if (setUp_) return;
    setUp_ = true;
    configuration.projectKey = nonBlank(std::move(configuration.projectKey));
    if (!configuration.projectKey) {
        std::error_code ignored;
        if (!configuration.queueFile.empty() && std::filesystem::remove(configuration.queueFile, ignored)) {
            logger_.info("No analytics project key: the events left queued were deleted");
        }
        logger_.info("No analytics project key: no event is recorded or sent");
        return;
    }
    configuration.batchSize = std::max<std::size_t>(configuration.batchSize, 1);
    configuration.queueLimit = std::max<std::size_t>(configuration.queueLimit, 1);
    configuration_ = std::move(configuration);
    loadQueueLocked();
    threads_->start([this](std::stop_token stop) { runSender(std::move(stop)); });
}

bool AnalyticsClient::isEnabled() const {
    std::lock_guard lock(mutex_);
    return configuration_.has_value();
}

void AnalyticsClient::identify(const platform::Uuid& deviceId) {
    std::lock_guard lock(mutex_);
    if (!configuration_) return;
    identity_ = distinctIdFor(deviceId);
    enqueueLocked({{"event", "$identify"}, {"distinct_id", *identity_}, {"properties", nlohmann::json::object()}});
}

void AnalyticsClient::capture(std::string_view event, const AnalyticsProperties& properties) {
    std::lock_guard lock(mutex_);
    if (!configuration_) return;
    nlohmann::json values = nlohmann::json::object();
    for (const auto& [name, value] : properties) values[name] = platform::jsonValueOf<nlohmann::json>(value);
    nlohmann::json entry{{"event", std::string(event)}, {"properties", std::move(values)}};
    if (identity_) entry["distinct_id"] = *identity_;
    enqueueLocked(std::move(entry));
}

std::size_t AnalyticsClient::queuedCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void AnalyticsClient::enqueueLocked(nlohmann::json event) {
    event["timestamp"] = platform::formatIso8601(std::chrono::system_clock::now());
    event["uuid"] = platform::Uuid::random().text();
    queue_.push_back({nextSequence_++, event});
    if (queue_.size() > configuration_->queueLimit) {
        while (queue_.size() > configuration_->queueLimit) queue_.pop_front();
        rewriteQueueLocked();
    } else if (!appendLocked(event)) {
        // The event is still sent from memory; the file is written whole once the disk takes it.
        rewriteQueueLocked();
    }
    if (queue_.size() >= configuration_->batchSize) wake_.notify_all();
}

bool AnalyticsClient::appendLocked(const nlohmann::json& event) {
    const auto& file = configuration_->queueFile;
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        logger_.error("Could not open the analytics queue: " + std::string(std::strerror(errno)));
        return false;
    }
    const std::string line = compact(event) + "\n";
    std::string_view rest = line;
    bool ok = true;
    while (!rest.empty()) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            ok = false;
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    ok = ok && ::fdatasync(fd) == 0;
    ::close(fd);
    if (!ok) logger_.error("Could not append to the analytics queue");
    return ok;
}

void AnalyticsClient::rewriteQueueLocked() {
    const auto& file = configuration_->queueFile;
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    auto written = [&]() -> std::expected<void, platform::FileError> {
        auto atomic = TAMSEL_TRY(platform::AtomicFile::create(file));
        for (const Queued& queued : queue_) {
            if (auto line = atomic.write(compact(queued.event) + "\n"); !line) return line;
        }
        return atomic.commit();
    }();
    if (!written) logger_.error("Could not rewrite the analytics queue: " + written.error().message());
}

void AnalyticsClient::loadQueueLocked() {
    auto text = platform::readFile(configuration_->queueFile, kQueueReadLimit + 1);
    if (!text) return;
    bool dropped = text->size() > kQueueReadLimit;
    if (dropped) {
        logger_.error("The analytics queue is larger than any it writes; it is dropped");
        text->clear();
    }
    std::string_view rest = *text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.empty()) continue;
        if (auto event = readQueuedLine(line)) {
            queue_.push_back({nextSequence_++, std::move(*event)});
        } else {
            dropped = true;
        }
    }
    while (queue_.size() > configuration_->queueLimit) {
        queue_.pop_front();
        dropped = true;
    }
    if (dropped) rewriteQueueLocked();
}

AnalyticsClient::Outcome AnalyticsClient::sendBatch(std::stop_token stop, std::size_t& taken) {
    nlohmann::json batch = nlohmann::json::array();
    std::uint64_t lastSequence = 0;
    AnalyticsConfiguration configuration;
    {
        std::lock_guard lock(mutex_);
        configuration = *configuration_;
        const std::string& distinctId = identity_ ? *identity_ : anonymousId_;
        taken = std::min(queue_.size(), configuration.batchSize);
        for (std::size_t index = 0; index < taken; ++index) {
            nlohmann::json event = queue_[index].event;
            if (!event.contains("distinct_id")) event["distinct_id"] = distinctId;
            batch.push_back(std::move(event));
            lastSequence = queue_[index].sequence;
        }
    }
    if (taken == 0) return Outcome::sent;
    auto request = makeRequest(configuration.endpoint);
    if (!request) {
        logger_.error("The analytics endpoint is no URL; nothing is sent");
        return Outcome::failed;
    }
    request->httpMethod = "POST";
    request->headers.set("content-type", "application/json");
    request->setBody(compact({{"api_key", *configuration.projectKey}, {"batch", std::move(batch)}}));
    request->timeoutInterval = 30;
    const auto answer = configuration.transport->data(*request, stop);
    Outcome outcome = Outcome::failed;
    if (!answer) {
        logger_.notice("Analytics not sent: " + answer.error().message());
    } else if (const auto& http = answer->response.http; http && http->succeeded()) {
        outcome = Outcome::sent;
    } else if (http && isPermanentRefusal(http->statusCode)) {
        logger_.error("The analytics endpoint refused a batch with status " + std::to_string(http->statusCode) +
                      "; it is dropped");
        outcome = Outcome::refused;
    } else {
        logger_.notice("Analytics not sent: the endpoint answered " +
                       (http ? std::to_string(http->statusCode) : std::string("no HTTP")));
    }
    if (outcome != Outcome::failed) {
        std::lock_guard lock(mutex_);
        // Events trimmed away while the batch was out are gone already.
        while (!queue_.empty() && queue_.front().sequence <= lastSequence) queue_.pop_front();
        rewriteQueueLocked();
    }
    return outcome;
}

bool AnalyticsClient::flush(std::stop_token stop) {
    if (!isEnabled()) return true;
    std::lock_guard sending(sendMutex_);
    while (!stop.stop_requested()) {
        std::size_t taken = 0;
        if (sendBatch(stop, taken) == Outcome::failed) return false;
        if (taken == 0) return true;
    }
    return false;
}

void AnalyticsClient::runSender(std::stop_token stop) {
    const auto interval = [this] {
        std::lock_guard lock(mutex_);
        return configuration_->sendInterval;
    }();
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, stop, interval, [this] { return queue_.size() >= configuration_->batchSize; });
            if (stop.stop_requested()) return;
        }
        if (!flush(stop)) {
            // A failed batch waits for the next interval, not for the next event.
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, stop, interval, [] { return false; });
        }
    }
}

}  // namespace tamsel::accounts
