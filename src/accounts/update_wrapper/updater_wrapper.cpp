#include "accounts/update_wrapper/updater_wrapper.hpp"

#include "platform/main_thread.hpp"

namespace tamsel::accounts {

UpdaterWrapper::UpdaterWrapper(UpdaterFactory makeUpdater) : makeUpdater_(std::move(makeUpdater)) {}

UpdaterWrapper::~UpdaterWrapper() {
    observations_.clear();
}

void UpdaterWrapper::start(double checkInterval) {
    if (updater_) {
        return;
    }
    updater_ = makeUpdater_();
    if (!updater_) {
        return;
    }
    updater_->start(true, checkInterval);
    state_->automaticallyChecksForUpdates.set(updater_->automaticallyChecksForUpdates());
    state_->updateCheckInterval.set(updater_->updateCheckInterval());
    state_->lastUpdateCheckDate.set(updater_->lastUpdateCheckDate());
    state_->canCheckForUpdates.set(updater_->canCheckForUpdates());

    // The observation reads the new value where it happened and hands it to the main thread; it
    // holds the mirrors weakly, so a report after the wrapper is gone is dropped.
    SoftwareUpdater* updater = updater_.get();
    const std::weak_ptr<State> weak = state_;
    observations_.push_back(updater->observe([weak, updater](SoftwareUpdater::Property property) {
        const auto mirror = [weak](auto member, auto value) {
            platform::MainThread::post([weak, member, value] {
                if (auto state = weak.lock()) {
                    (state.get()->*member).set(value);
                }
            });
        };
        switch (property) {
            case SoftwareUpdater::Property::automaticallyChecksForUpdates:
                mirror(&State::automaticallyChecksForUpdates, updater->automaticallyChecksForUpdates());
                break;
            case SoftwareUpdater::Property::updateCheckInterval:
                mirror(&State::updateCheckInterval, updater->updateCheckInterval());
                break;
            case SoftwareUpdater::Property::lastUpdateCheckDate:
                mirror(&State::lastUpdateCheckDate, updater->lastUpdateCheckDate());
                break;
            case SoftwareUpdater::Property::canCheckForUpdates:
                mirror(&State::canCheckForUpdates, updater->canCheckForUpdates());
                break;
        }
    }));
}

void UpdaterWrapper::checkForUpdates() {
    if (updater_) {
        updater_->checkForUpdates();
    }
}

void UpdaterWrapper::setAutomaticallyChecksForUpdates(bool value) {
    state_->automaticallyChecksForUpdates.set(value);
    if (updater_ && updater_->automaticallyChecksForUpdates() != value) {
        updater_->setAutomaticallyChecksForUpdates(value);
    }
}

void UpdaterWrapper::setUpdateCheckInterval(double seconds) {
    state_->updateCheckInterval.set(seconds);
    if (updater_ && updater_->updateCheckInterval() != seconds) {
        updater_->setUpdateCheckInterval(seconds);
    }
}

}  // namespace tamsel::accounts
