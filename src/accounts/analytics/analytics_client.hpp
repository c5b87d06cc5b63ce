#pragma once

// The application's product-analytics client. Captured events are appended to a queue file (one
// JSON object a line, flushed to disk before capture returns, so a crash loses none) and sent in
// batches to the configured endpoint by a sender thread, either once a batch is full or on the send
// interval. A batch that the endpoint accepts, or refuses for good (a 4xx answer other than 408 and
// 429), leaves the queue; one that fails for a passing reason (no network, a 5xx) stays and is sent
// again on the next interval, also after a restart. The queue holds at most `queueLimit` events:
// beyond it the oldest go, so an endpoint that never answers costs a bounded file.
//
// Nothing leaves the machine without a project key: without one, events and identification are
// dropped as they come, and a queue left by a run that had a key is deleted, so no event waits for
// a key that may never come.
//
// The body is the usual batch form of product-analytics services:
//   {"api_key": KEY, "batch": [{"event": NAME, "distinct_id": ID, "properties": {...},
//                               "timestamp": ISO-8601, "uuid": UUID}, ...]}
// The distinct id is never the installation's identifier (the Vantapass services take that as
// the caller's credential) but a one-way hash of it (distinctIdFor). Events captured before the
// identification are sent with the identity known when they leave, else with an anonymous id made
// for the run.
//
// Thread-safe: every operation may be called from any thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/logger.hpp"
#include "platform/settings_store.hpp"
#include "platform/thread_owner.hpp"
#include "platform/uuid.hpp"
#include "tolms/core/transport.hpp"

namespace tamsel::accounts {

// A property's value: a text, an integer or a Boolean, sent as the JSON value of that kind.
using AnalyticsValue = std::variant<std::string, std::int64_t, bool>;
using AnalyticsProperties = std::map<std::string, AnalyticsValue>;

// Where the client's settings come from: the environment variable wins over the user default.
namespace analytics_setting {
inline constexpr std::string_view projectKey = "analytics.projectKey";
inline constexpr std::string_view endpoint = "analytics.endpoint";
inline constexpr std::string_view projectKeyVariable = "TAMSEL_ANALYTICS_KEY";
inline constexpr std::string_view endpointVariable = "TAMSEL_ANALYTICS_ENDPOINT";
}  // namespace analytics_setting

inline constexpr std::string_view kDefaultAnalyticsEndpoint = "https://analytics.tamselplevik.com/batch/";

struct AnalyticsConfiguration {
    // Nothing (or only white space): the client drops everything.
    std::optional<std::string> projectKey;
    std::string endpoint{kDefaultAnalyticsEndpoint};
    std::filesystem::path queueFile;
    std::shared_ptr<tolms::HTTPTransport> transport;
    std::size_t batchSize = 20;
    std::size_t queueLimit = 1000;
    std::chrono::milliseconds sendInterval = std::chrono::seconds(60);
};

// A variable of the process's environment, or nothing when it is unset or empty.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;
std::optional<std::string> processEnvironment(std::string_view name);

// The configuration of this installation: key and endpoint from the environment or the user
// defaults (analytics_setting), the queue in the user's state folder, libcurl.
AnalyticsConfiguration analyticsConfiguration(const platform::SettingsStore& settings,
                                              const EnvironmentLookup& environment = processEnvironment);

class AnalyticsClient {
public:
    // Without setup the client drops everything. `threads` runs the sender; nothing: a thread of
    // the client's own, stopped and joined when it goes.
    explicit AnalyticsClient(platform::ThreadOwner* threads = nullptr);
    ~AnalyticsClient();
    AnalyticsClient(const AnalyticsClient&) = delete;
    AnalyticsClient& operator=(const AnalyticsClient&) = delete;

    // Once: later calls change nothing. With a key, reads what an earlier run left in the queue
    // and starts the sender; without one, deletes that queue.
    void setup(AnalyticsConfiguration configuration);
    bool isEnabled() const;

    // Sends later events as the user behind this installation identifier (hashed) and queues an
    // "$identify" event that carries nothing else.
    void identify(const platform::Uuid& deviceId);
    void capture(std::string_view event, const AnalyticsProperties& properties = {});

    // Sends everything queued now, batch after batch, on the calling thread; false when a batch
    // failed and stays queued.
    bool flush(std::stop_token stop = {});
    std::size_t queuedCount() const;

    // The identity sent for an installation identifier: a SHA-256 of it under a label of this
    // application's own, as 64 hexadecimal digits.
    static std::string distinctIdFor(const platform::Uuid& deviceId);

private:
    struct Queued {
        std::uint64_t sequence = 0;
        nlohmann::json event;
    };
    enum class Outcome { sent, refused, failed };

    void enqueueLocked(nlohmann::json event);
    void loadQueueLocked();
    void rewriteQueueLocked();
    bool appendLocked(const nlohmann::json& event);
    void runSender(std::stop_token stop);
    Outcome sendBatch(std::stop_token stop, std::size_t& sentThrough);

    platform::ThreadOwner* threads_;
    platform::Logger logger_;
    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::optional<AnalyticsConfiguration> configuration_;
    bool setUp_ = false;
    std::optional<std::string> identity_;
    std::string anonymousId_;
    std::deque<Queued> queue_;
    std::uint64_t nextSequence_ = 0;
    // One sending at a time: the sender thread's and flush's would send the same events twice.
    std::mutex sendMutex_;
    // Last: stopped and joined before anything the sender uses goes.
    platform::ThreadOwner ownThreads_;
};

}  // namespace tamsel::accounts
