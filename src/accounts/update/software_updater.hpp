#pragma once

// The application's own software updater: it fetches a signed feed (update_feed.hpp) on the check
// interval while automatic checks are on, or when asked, and downloads the newest version above the
// running one into its download folder. A downloaded file is kept only when its signature checks;
// nothing downloaded is ever run or installed here.
//
// Its settings live in the settings store: the user's automatic-check choice and interval (kept
// across starts; defaults apply only to a choice never made), the date of the last check, and the
// feed's URL and public key (settings with built-in defaults, not secrets).
//
// Thread-safe. Checks run on threads of their own; observers are told of a change on the thread
// that made it.

#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "accounts/update/update_feed.hpp"
#include "platform/clock.hpp"
#include "platform/settings_store.hpp"
#include "tolms/core/transport.hpp"

namespace tamsel::accounts {

// Setting keys.
namespace update_setting {
inline constexpr std::string_view automaticallyChecks = "updater.automaticallyChecksForUpdates";
inline constexpr std::string_view checkInterval = "updater.updateCheckInterval";
inline constexpr std::string_view lastCheckDate = "updater.lastUpdateCheckDate";
inline constexpr std::string_view feedURL = "updater.feedURL";
inline constexpr std::string_view publicKey = "updater.publicKey";
}  // namespace update_setting

inline constexpr std::string_view kDefaultUpdateFeedURL = "https://updates.tamselplevik.com/linux/feed.json";
// The release-signing public key. The packager replaces it with the key the releases are signed
// with; the setting overrides it.
inline constexpr std::string_view kDefaultUpdatePublicKey = "nZr67JcWu1MNCvZk6t8Nz9N/SBdei8Xe+rrG/6v+ltg=";

// A verified update waiting in the download folder.
struct ReadyUpdate {
    std::string version;
    std::filesystem::path file;
    friend bool operator==(const ReadyUpdate&, const ReadyUpdate&) = default;
};

class SoftwareUpdater {
public:
    enum class Property { automaticallyChecksForUpdates, updateCheckInterval, lastUpdateCheckDate, canCheckForUpdates };

    struct Options {
        platform::SettingsStore& settings;
        platform::Clock& clock;
        std::shared_ptr<tolms::HTTPTransport> transport;
        std::string currentVersion;
        std::filesystem::path downloadFolder;
    };

    // Outcome of one check.
    struct CheckResult {
        std::optional<ReadyUpdate> update;  // nothing: no newer version
    };

    explicit SoftwareUpdater(Options options);
    ~SoftwareUpdater();
    SoftwareUpdater(const SoftwareUpdater&) = delete;
    SoftwareUpdater& operator=(const SoftwareUpdater&) = delete;

    // Starts the schedule, once: from now on checks may start, and automatic ones run when due. The
    // two values are the defaults of the user's choices; a choice the user made stays.
    void start(bool automaticallyChecksByDefault, double defaultInterval);
    bool isStarted() const;

    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool value);
    // Seconds; values outside one minute to one year (or not finite) are not taken.
    double updateCheckInterval() const;
    void setUpdateCheckInterval(double seconds);
    std::optional<std::chrono::system_clock::time_point> lastUpdateCheckDate() const;
    // Started, and no check running.
    bool canCheckForUpdates() const;

    // Starts a check now, on a thread of its own, unless one cannot start.
    void checkForUpdates();
    // One whole check, blocking: the same as the scheduled and the asked-for ones.
    [[nodiscard]] std::expected<CheckResult, UpdateError> checkNow(std::stop_token stop = {});

    std::optional<ReadyUpdate> readyUpdate() const;

    // Called after a property changed, on the thread that changed it. Keep the returned token;
    // dropping it ends the observation.
    using Observer = std::function<void(Property)>;
    std::shared_ptr<void> observe(Observer observer);

private:
    void notify(Property property);
    void wake();
    void scheduleLoop(std::stop_token stop);
    void waitForChange(std::uint64_t seen, const std::stop_token& stop);
    [[nodiscard]] std::expected<CheckResult, UpdateError> runCheck(std::stop_token stop);
    [[nodiscard]] std::expected<ReadyUpdate, UpdateError> download(const UpdateItem& item, const Ed25519PublicKey& key,
                                                                   std::stop_token stop);

    Options options_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    bool started_ = false;
    bool checking_ = false;
    bool defaultAutomatic_ = false;
    double defaultInterval_ = 86400;
    std::uint64_t changeCount_ = 0;
    std::optional<ReadyUpdate> ready_;
    std::optional<std::stop_source> wakeSource_;
    std::vector<std::weak_ptr<Observer>> observers_;
    std::mutex manualCheckMutex_;
    std::jthread manualCheck_;
    std::jthread scheduler_;
};

}  // namespace tamsel::accounts
