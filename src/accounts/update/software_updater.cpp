#include "accounts/update/software_updater.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "platform/atomic_file.hpp"
#include "platform/dates.hpp"
#include "platform/logger.hpp"
#include "platform/try.hpp"
#include "tolms/core/http.hpp"

namespace tamsel::accounts {

namespace {

constexpr double kShortestInterval = 60;
constexpr double kLongestInterval = 365.0 * 86400;
// Checks the wall clock again at least this often, so a changed system time is noticed.
constexpr auto kLongestSleep = std::chrono::hours(1);

bool isUsableInterval(double seconds) {
    return std::isfinite(seconds) && seconds >= kShortestInterval && seconds <= kLongestInterval;
}

const platform::Logger& logger() {
    static const platform::Logger instance(platform::Logger::defaultSubsystem(), "SoftwareUpdater");
    return instance;
}

void removeQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

bool isSuccess(const tolms::URLResponse& response) {
    return response.http && response.http->statusCode >= 200 && response.http->statusCode <= 299;
}

std::string statusText(const tolms::URLResponse& response) {
    return response.http ? "status " + std::to_string(response.http->statusCode) : "no HTTP answer";
}

}  // namespace

SoftwareUpdater::SoftwareUpdater(Options options) : options_(std::move(options)) {
    scheduler_ = std::jthread([this](std::stop_token stop) { scheduleLoop(std::move(stop)); });
}

SoftwareUpdater::~SoftwareUpdater() {
    scheduler_.request_stop();
    wake();
    scheduler_ = {};
    const std::lock_guard lock(manualCheckMutex_);
    manualCheck_.request_stop();
    manualCheck_ = {};
}

void SoftwareUpdater::start(bool automaticallyChecksByDefault, double defaultInterval) {
    {
        const std::lock_guard lock(mutex_);
        if (started_) {
            return;
        }
        started_ = true;
        defaultAutomatic_ = automaticallyChecksByDefault;
        if (isUsableInterval(defaultInterval)) {
            defaultInterval_ = defaultInterval;
        }
    }
    wake();
    notify(Property::automaticallyChecksForUpdates);
    notify(Property::updateCheckInterval);
    notify(Property::canCheckForUpdates);
}

bool SoftwareUpdater::isStarted() const {
    const std::lock_guard lock(mutex_);
    return started_;
}

bool SoftwareUpdater::automaticallyChecksForUpdates() const {
    const auto stored = options_.settings.value(update_setting::automaticallyChecks);
    if (stored && stored->is_boolean()) {
        return stored->get<bool>();
    }
    const std::lock_guard lock(mutex_);
    return defaultAutomatic_;
}

void SoftwareUpdater::setAutomaticallyChecksForUpdates(bool value) {
    const bool before = automaticallyChecksForUpdates();
    if (auto stored = options_.settings.set(update_setting::automaticallyChecks, value); !stored) {
        logger().error("Could not keep the automatic-check choice: " + stored.error().message());
    }
    if (before != value) {
        wake();
        notify(Property::automaticallyChecksForUpdates);
    }
}

double SoftwareUpdater::updateCheckInterval() const {
    const auto stored = options_.settings.value(update_setting::checkInterval);
    if (stored && stored->is_number() && isUsableInterval(stored->get<double>())) {
        return stored->get<double>();
    }
    const std::lock_guard lock(mutex_);
    return defaultInterval_;
}

void SoftwareUpdater::setUpdateCheckInterval(double seconds) {
    if (!isUsableInterval(seconds)) {
        return;
    }
    const double before = updateCheckInterval();
    if (auto stored = options_.settings.set(update_setting::checkInterval, seconds); !stored) {
        logger().error("Could not keep the update interval: " + stored.error().message());
    }
    if (before != seconds) {
        wake();
        notify(Property::updateCheckInterval);
    }
}

std::optional<std::chrono::system_clock::time_point> SoftwareUpdater::lastUpdateCheckDate() const {
    const auto text = options_.settings.string(update_setting::lastCheckDate);
    if (!text) {
        return std::nullopt;
    }
    const auto date = platform::parseIso8601(*text);
    if (!date) {
        return std::nullopt;
    }
    return std::chrono::system_clock::time_point(*date);
}

bool SoftwareUpdater::canCheckForUpdates() const {
    const std::lock_guard lock(mutex_);
    return started_ && !checking_;
}

std::optional<ReadyUpdate> SoftwareUpdater::readyUpdate() const {
    const std::lock_guard lock(mutex_);
    return ready_;
}

std::shared_ptr<void> SoftwareUpdater::observe(Observer observer) {
    auto token = std::make_shared<Observer>(std::move(observer));
    const std::lock_guard lock(mutex_);
    observers_.push_back(token);
    return token;
}

void SoftwareUpdater::notify(Property property) {
    std::vector<std::shared_ptr<Observer>> live;
    {
        const std::lock_guard lock(mutex_);
        std::erase_if(observers_, [](const std::weak_ptr<Observer>& weak) { return weak.expired(); });
        for (const auto& weak : observers_) {
            if (auto observer = weak.lock()) live.push_back(std::move(observer));
        }
    }
    for (const auto& observer : live) {
        (*observer)(property);
    }
}

void SoftwareUpdater::wake() {
    const std::lock_guard lock(mutex_);
    ++changeCount_;
    changed_.notify_all();
    if (wakeSource_) {
        wakeSource_->request_stop();
    }
}

void SoftwareUpdater::checkForUpdates() {
    if (!canCheckForUpdates()) {
        return;
    }
    // Only one check runs at a time: the thread of the previous one has ended, or is about to, and
    // is joined here.
    const std::lock_guard lock(manualCheckMutex_);
    // runCheck logs its own failure.
    manualCheck_ = std::jthread([this](std::stop_token stop) { (void)runCheck(std::move(stop)); });
}

std::expected<SoftwareUpdater::CheckResult, UpdateError> SoftwareUpdater::checkNow(std::stop_token stop) {
    return runCheck(std::move(stop));
}

void SoftwareUpdater::waitForChange(std::uint64_t seen, const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, stop, [&] { return changeCount_ != seen; });
}

void SoftwareUpdater::scheduleLoop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        std::uint64_t seen = 0;
        bool idle = false;
        {
            const std::lock_guard lock(mutex_);
            seen = changeCount_;
            idle = !started_ || checking_;
        }
        if (idle || !automaticallyChecksForUpdates()) {
            waitForChange(seen, stop);
            continue;
        }
        const auto last = lastUpdateCheckDate();
        const auto now = options_.clock.wallNow();
        const auto interval = std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(updateCheckInterval()));
        const auto remaining = last ? *last + interval - now : std::chrono::system_clock::duration::zero();
        if (remaining <= std::chrono::system_clock::duration::zero()) {
            (void)runCheck(stop);  // logs its own failure
            continue;
        }
        // Until the check is due, a setting changes, or the updater ends.
        std::stop_source woken;
        {
            const std::lock_guard lock(mutex_);
            if (changeCount_ != seen) {
                continue;
            }
            wakeSource_ = woken;
        }
        {
            const std::stop_callback onEnd(stop, [&woken] { woken.request_stop(); });
            options_.clock.sleepFor(
                std::min<platform::Clock::Duration>(std::chrono::duration_cast<platform::Clock::Duration>(remaining),
                                                    kLongestSleep),
                woken.get_token());
        }
        const std::lock_guard lock(mutex_);
        wakeSource_.reset();
    }
}

std::expected<SoftwareUpdater::CheckResult, UpdateError> SoftwareUpdater::runCheck(std::stop_token stop) {
    {
        const std::lock_guard lock(mutex_);
        if (!started_ || checking_) {
            return std::unexpected(UpdateError{UpdateError::Kind::feedUnavailable, "no check can start now"});
        }
        checking_ = true;
    }
    notify(Property::canCheckForUpdates);

    auto result = [&]() -> std::expected<CheckResult, UpdateError> {
        const auto key = parsePublicKey(
            options_.settings.string(update_setting::publicKey).value_or(std::string(kDefaultUpdatePublicKey)));
        if (!key) {
            return std::unexpected(UpdateError{UpdateError::Kind::invalidPublicKey, {}});
        }
        const std::string feedText =
            options_.settings.string(update_setting::feedURL).value_or(std::string(kDefaultUpdateFeedURL));
        auto request = tolms::HTTP::forURL(feedText);
        if (!request) {
            return std::unexpected(UpdateError{UpdateError::Kind::feedUnavailable, "the feed URL is not a URL"});
        }
        auto reply = TAMSEL_TRY_OR(options_.transport->data(*request, stop), [&](auto&& error) {
            return UpdateError{UpdateError::Kind::feedUnavailable, error.message()};
        });
        if (!isSuccess(reply.response)) {
            return std::unexpected(UpdateError{UpdateError::Kind::feedUnavailable, statusText(reply.response)});
        }
        auto feed = TAMSEL_TRY(verifiedFeed(reply.body, *key));
        const auto item = newestItemAfter(feed, options_.currentVersion);
        if (!item) {
            return CheckResult{};
        }
        if (auto ready = readyUpdate();
            ready && ready->version == item->version && std::filesystem::exists(ready->file)) {
            return CheckResult{ready};
        }
        auto downloaded = TAMSEL_TRY(download(*item, *key, stop));
        return CheckResult{downloaded};
    }();

    if (auto stored =
            options_.settings.set(update_setting::lastCheckDate, platform::formatIso8601(options_.clock.wallNow()));
        !stored) {
        logger().error("Could not keep the date of the last update check: " + stored.error().message());
    }
    {
        const std::lock_guard lock(mutex_);
        checking_ = false;
    }
    wake();
    if (!result) {
        logger().error(result.error().message());
    } else if (result->update) {
        logger().notice("Update " + result->update->version + " downloaded and verified");
    } else {
        logger().info("No update available");
    }
    notify(Property::lastUpdateCheckDate);
    notify(Property::canCheckForUpdates);
    return result;
}

std::expected<ReadyUpdate, UpdateError> SoftwareUpdater::download(const UpdateItem& item, const Ed25519PublicKey& key,
                                                                  std::stop_token stop) {
    std::error_code error;
    std::filesystem::create_directories(options_.downloadFolder, error);
    if (error) {
        return std::unexpected(UpdateError{UpdateError::Kind::downloadFailed, error.message()});
    }
    auto reply = TAMSEL_TRY_OR(
        options_.transport->download(tolms::HTTP::forURL(item.url), options_.downloadFolder, stop), [&](auto&& error) {
            return UpdateError{UpdateError::Kind::downloadFailed, error.message()};
        });
    const std::filesystem::path temporary = reply.location;
    if (!isSuccess(reply.response)) {
        removeQuietly(temporary);
        return std::unexpected(UpdateError{UpdateError::Kind::downloadFailed, statusText(reply.response)});
    }
    const auto size = std::filesystem::file_size(temporary, error);
    if (error || size != static_cast<std::uintmax_t>(item.length)) {
        removeQuietly(temporary);
        return std::unexpected(UpdateError{UpdateError::Kind::downloadFailed, "the file's size is not the feed's"});
    }
    if (!fileSignatureVerifies(temporary, item.signature, key)) {
        removeQuietly(temporary);
        return std::unexpected(UpdateError{UpdateError::Kind::invalidSignature, "update " + item.version});
    }
    // The version was checked to be digits and dots: a safe file name.
    const std::filesystem::path destination = options_.downloadFolder / ("tamsel-" + item.version + ".update");
    if (auto moved = platform::moveReplacing(temporary, destination); !moved) {
        removeQuietly(temporary);
        return std::unexpected(UpdateError{UpdateError::Kind::downloadFailed, moved.error().message()});
    }
    ReadyUpdate ready{item.version, destination};
    {
        const std::lock_guard lock(mutex_);
        ready_ = ready;
    }
    return ready;
}

}  // namespace tamsel::accounts
