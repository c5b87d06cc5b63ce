#include "ui/feature_discovery/feature_discovery_state.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/logger.hpp"
#include "platform/sha256.hpp"

namespace tamsel::ui {
namespace {

const platform::Logger& logger() {
    static const platform::Logger instance{platform::Logger::defaultSubsystem(), "FeatureDiscovery"};
    return instance;
}

FeatureDiscoveryStatus storedStatus(const platform::SettingsStore& userDefaults, std::string_view key) {
    return userDefaults.boolean(key, false) ? FeatureDiscoveryStatus::seen : FeatureDiscoveryStatus::unseen;
}

void store(platform::SettingsStore& userDefaults, std::string_view key, FeatureDiscoveryStatus status) {
    if (auto written = userDefaults.set(key, status == FeatureDiscoveryStatus::seen); !written) {
        // The status holds in memory for this run; the hint shows again on the next one.
        logger().error("Could not store the hint " + std::string(key) + ": " + written.error().message());
    }
}

}  // namespace

std::string featureDiscoveryPrefix(bool testRun) {
    return testRun ? "com.kivoden.test" : "com.tamselplevik";
}

// The keys are appended onto one string: GCC 12 sees the chain of operator+ on temporaries as
// writing out of bounds (-Warray-bounds) once it is inlined.
std::string globalFeatureKey(std::string_view featureKey, bool testRun) {
    std::string key = featureDiscoveryPrefix(testRun);
    key.append(".features.").append(featureKey);
    return key;
}

std::string collectionFeatureKey(const platform::Uuid& collectionId, std::string_view featureKey, bool testRun) {
    std::string key = featureDiscoveryPrefix(testRun);
    key.append(".features.collection.").append(collectionId.text()).append(".").append(featureKey);
    return key;
}

GlobalFeatureDiscoveryState::GlobalFeatureDiscoveryState(std::string_view featureKey,
                                                         platform::SettingsStore& userDefaults)
    : storageKey_(globalFeatureKey(featureKey)), userDefaults_(userDefaults) {
    status_ = storedStatus(userDefaults_, storageKey_);
}

void GlobalFeatureDiscoveryState::setStatus(FeatureDiscoveryStatus status) {
    const bool changed = status != status_;
    status_ = status;
    store(userDefaults_, storageKey_, status);
    if (changed) statusChanged_.emit(status_);
}

CollectionFeatureDiscoveryState::CollectionFeatureDiscoveryState(std::string_view featureKey,
                                                                 platform::SettingsStore& userDefaults)
    : featureKey_(featureKey), userDefaults_(userDefaults) {}

CollectionFeatureDiscoveryState::~CollectionFeatureDiscoveryState() {
    following_.disconnect();
}

std::optional<std::string> CollectionFeatureDiscoveryState::storageKey() const {
    if (!collectionId_) return std::nullopt;
    return collectionFeatureKey(*collectionId_, featureKey_);
}

void CollectionFeatureDiscoveryState::setStatus(FeatureDiscoveryStatus status) {
    const bool changed = status != status_;
    status_ = status;
    if (const auto key = storageKey()) store(userDefaults_, *key, status);
    if (changed) statusChanged_.emit(status_);
}

void CollectionFeatureDiscoveryState::setCollectionId(std::optional<platform::Uuid> collectionId) {
    if (collectionId == collectionId_) return;
    collectionId_ = std::move(collectionId);
    collectionIdChanged_.emit(collectionId_);
    const auto key = storageKey();
    setStatus(key ? storedStatus(userDefaults_, *key) : FeatureDiscoveryStatus::unseen);
}

void CollectionFeatureDiscoveryState::followCurrentCollection(
    platform::Observable<std::optional<platform::Uuid>>& currentCollectionId) {
    following_.disconnect();
    following_ =
        currentCollectionId.changed().connect([this](const std::optional<platform::Uuid>& id) { setCollectionId(id); });
    setCollectionId(currentCollectionId.get());
}

platform::Uuid collectionHintId(std::string_view slug) {
    platform::Sha256 hasher;
    hasher.update(slug);
    const platform::Sha256Digest digest = hasher.finish();
    platform::Uuid::Bytes bytes{};
    std::copy_n(digest.begin(), bytes.size(), bytes.begin());
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x50);  // name-based
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return platform::Uuid(bytes);
}

CurrentCollectionId::CurrentCollectionId(platform::Observable<std::optional<std::string>>& openCollectionSlug) {
    const auto idOf = [](const std::optional<std::string>& slug) -> std::optional<platform::Uuid> {
        if (!slug) return std::nullopt;
        return collectionHintId(*slug);
    };
    id.set(idOf(openCollectionSlug.get()));
    following_ = openCollectionSlug.changed().connect(
        [this, idOf](const std::optional<std::string>& slug) { id.set(idOf(slug)); });
}

CurrentCollectionId::~CurrentCollectionId() {
    following_.disconnect();
}

}  // namespace tamsel::ui
