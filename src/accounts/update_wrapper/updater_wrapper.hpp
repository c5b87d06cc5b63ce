#pragma once

// Makes the software updater observable for the interface: it starts the updater once and mirrors
// four of its values (automatic checks, interval, date of the last check, whether a check can start
// now) as observable state on the main thread. Assigning the automatic-check flag or the interval
// passes the value on to the updater, which keeps it for later starts.
//
// Main thread. The updater reports changes on threads of its choosing; they reach the mirrors
// through the main thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "accounts/update/software_updater.hpp"
#include "platform/observable.hpp"

namespace tamsel::accounts {

class UpdaterWrapper {
public:
    using UpdaterFactory = std::function<std::unique_ptr<SoftwareUpdater>()>;

    // Starts nothing; the factory is called by the first start().
    explicit UpdaterWrapper(UpdaterFactory makeUpdater);
    ~UpdaterWrapper();
    UpdaterWrapper(const UpdaterWrapper&) = delete;
    UpdaterWrapper& operator=(const UpdaterWrapper&) = delete;

    // The first call makes and starts the updater with automatic checks and this interval as the
    // defaults of choices the user has not made, copies its values into the mirrors and keeps them
    // current; later calls do nothing.
    void start(double checkInterval);
    // Asks the updater to check now; nothing before start().
    void checkForUpdates();

    // The mirrors: false, 86400, nothing and false until start(). Assign the first two through the
    // setters below, which also write a different value through to the updater.
    platform::Observable<bool>& automaticallyChecksForUpdates() { return state_->automaticallyChecksForUpdates; }
    platform::Observable<double>& updateCheckInterval() { return state_->updateCheckInterval; }
    platform::Observable<std::optional<std::chrono::system_clock::time_point>>& lastUpdateCheckDate() {
        return state_->lastUpdateCheckDate;
    }
    platform::Observable<bool>& canCheckForUpdates() { return state_->canCheckForUpdates; }

    void setAutomaticallyChecksForUpdates(bool value);
    void setUpdateCheckInterval(double seconds);

    // The running updater; nothing before start().
    SoftwareUpdater* updater() { return updater_.get(); }

private:
    struct State {
        platform::Observable<bool> automaticallyChecksForUpdates{false};
        platform::Observable<double> updateCheckInterval{86400};
        platform::Observable<std::optional<std::chrono::system_clock::time_point>> lastUpdateCheckDate;
        platform::Observable<bool> canCheckForUpdates{false};
    };

    UpdaterFactory makeUpdater_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::unique_ptr<SoftwareUpdater> updater_;
    std::vector<std::shared_ptr<void>> observations_;
};

}  // namespace tamsel::accounts
