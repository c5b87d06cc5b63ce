#pragma once

// One-time hints: a control shows a hint until the user has used it once. Each hint is a feature
// key whose status, unseen or seen, is a Boolean in the user defaults (a missing entry is unseen).
// A global hint has one status for the whole application; a collection hint has one per
// collection and follows the collection that is open (followCurrentCollection), so a collection
// never shows another's status.
//
// Keys: "com.tamselplevik.features.<feature>" and
// "com.tamselplevik.features.collection.<COLLECTION-UUID>.<feature>". Under the test runner
// (platform::isTestRun) the prefix is "com.kivoden.test", so tests never read or change the hints
// of a real installation.
//
// Main thread only; `statusChanged` fires only when the status really changes.

#include <optional>
#include <string>
#include <string_view>

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include "platform/observable.hpp"
#include "platform/settings_store.hpp"
#include "platform/test_run.hpp"
#include "platform/uuid.hpp"

namespace tamsel::ui {

enum class FeatureDiscoveryStatus { unseen, seen };

// The feature keys in use.
namespace feature_key {
inline constexpr std::string_view onboarding = "onboarding";
inline constexpr std::string_view colorPicker = "popoverIcon.colorPicker";
inline constexpr std::string_view aspectRatio = "popoverIcon.aspectRatio";
inline constexpr std::string_view background = "popoverIcon.background";
}  // namespace feature_key

std::string featureDiscoveryPrefix(bool testRun = platform::isTestRun());
std::string globalFeatureKey(std::string_view featureKey, bool testRun = platform::isTestRun());
std::string collectionFeatureKey(const platform::Uuid& collectionId, std::string_view featureKey,
                                 bool testRun = platform::isTestRun());

class GlobalFeatureDiscoveryState {
public:
    // Reads the status now.
    GlobalFeatureDiscoveryState(std::string_view featureKey, platform::SettingsStore& userDefaults);
    GlobalFeatureDiscoveryState(const GlobalFeatureDiscoveryState&) = delete;
    GlobalFeatureDiscoveryState& operator=(const GlobalFeatureDiscoveryState&) = delete;

    FeatureDiscoveryStatus status() const { return status_; }
    // Writes the status every time it is set, also when it is unchanged.
    void setStatus(FeatureDiscoveryStatus status);
    const std::string& storageKey() const { return storageKey_; }
    sigc::signal<void(FeatureDiscoveryStatus)>& statusChanged() { return statusChanged_; }

private:
    FeatureDiscoveryStatus status_ = FeatureDiscoveryStatus::unseen;
    std::string storageKey_;
    platform::SettingsStore& userDefaults_;
    sigc::signal<void(FeatureDiscoveryStatus)> statusChanged_;
};

class CollectionFeatureDiscoveryState {
public:
    // Unseen and without a collection until it is given one; reads nothing before.
    CollectionFeatureDiscoveryState(std::string_view featureKey, platform::SettingsStore& userDefaults);
    ~CollectionFeatureDiscoveryState();
    CollectionFeatureDiscoveryState(const CollectionFeatureDiscoveryState&) = delete;
    CollectionFeatureDiscoveryState& operator=(const CollectionFeatureDiscoveryState&) = delete;

    FeatureDiscoveryStatus status() const { return status_; }
    // Writes under the collection's key when there is a collection; without one only the status in
    // memory changes.
    void setStatus(FeatureDiscoveryStatus status);

    const std::optional<platform::Uuid>& collectionId() const { return collectionId_; }
    // A different collection (or none) reloads the status from its key, through setStatus; the same
    // collection again changes nothing.
    void setCollectionId(std::optional<platform::Uuid> collectionId);

    const std::string& featureKey() const { return featureKey_; }
    // The key of the open collection; nothing without one.
    std::optional<std::string> storageKey() const;

    // Sets the collection to the current one now and on every change, until the state goes or
    // followCurrentCollection is called again.
    void followCurrentCollection(platform::Observable<std::optional<platform::Uuid>>& currentCollectionId);

    sigc::signal<void(FeatureDiscoveryStatus)>& statusChanged() { return statusChanged_; }
    sigc::signal<void(const std::optional<platform::Uuid>&)>& collectionIdChanged() { return collectionIdChanged_; }

private:
    FeatureDiscoveryStatus status_ = FeatureDiscoveryStatus::unseen;
    std::optional<platform::Uuid> collectionId_;
    std::string featureKey_;
    platform::SettingsStore& userDefaults_;
    sigc::connection following_;
    sigc::signal<void(FeatureDiscoveryStatus)> statusChanged_;
    sigc::signal<void(const std::optional<platform::Uuid>&)> collectionIdChanged_;
};

// Collections are known by their slug, the hints by a collection UUID: the UUID of a slug is made
// from it (the first 16 bytes of its SHA-256, marked as a name-based UUID), so a collection keeps
// its hints from run to run. A renamed collection has a new slug and shows its hints again.
platform::Uuid collectionHintId(std::string_view slug);

// The open collection's slug as the id the collection hints follow: none while no collection is
// open.
class CurrentCollectionId {
public:
    explicit CurrentCollectionId(platform::Observable<std::optional<std::string>>& openCollectionSlug);
    ~CurrentCollectionId();
    CurrentCollectionId(const CurrentCollectionId&) = delete;
    CurrentCollectionId& operator=(const CurrentCollectionId&) = delete;

    platform::Observable<std::optional<platform::Uuid>> id;

private:
    sigc::connection following_;
};

}  // namespace tamsel::ui
