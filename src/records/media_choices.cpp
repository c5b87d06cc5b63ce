#include "records/media_choices.hpp"

#include <string>

#include <fmt/format.h>

namespace tamsel::records {

using platform::rawValue;

double ratio(UserAspectRatio aspectRatio) noexcept {
    switch (aspectRatio) {
        case UserAspectRatio::square:
            return 1.0;
        case UserAspectRatio::portrait:
            return kPortraitRatio;
        case UserAspectRatio::landscape:
            return kLandscapeRatio;
        case UserAspectRatio::widescreen:
            return 2.3333333333333335;
        case UserAspectRatio::fourFive:
            return 0.8;
        case UserAspectRatio::threeFour:
            return 0.75;
        case UserAspectRatio::fourThree:
            return 1.3333333333333333;
    }
    return kLandscapeRatio;
}

template <class Choice>
Choice MediaChoices::stored(std::string_view key, Choice fallback) const {
    const auto text = userDefaults_.string(key);
    return text ? platform::fromRawValue<Choice>(*text).value_or(fallback) : fallback;
}

MediaChoices::MediaChoices(platform::SettingsStore& userDefaults)
    : userDefaults_(userDefaults), logger_(platform::Logger::defaultSubsystem(), "MediaDimensionSettings") {
    // Anything stored that is not one of the texts (another type, another spelling) is replaced by
    // the default, so the store holds valid texts from here on.
    setSelectedAspectRatio(stored(kAspectRatioKey, UserAspectRatio::landscape));
    setSelectedBackgroundMode(stored(kBackgroundModeKey, PreprocessingBackgroundMode::transparent));
    setSelectedReferenceFitPolicy(stored(kFitPolicyKey, ReferenceFitPolicy::fill));
}

void MediaChoices::setSelectedAspectRatio(UserAspectRatio value) {
    selectedAspectRatio_.set(value);
    store(kAspectRatioKey, rawValue(value));
}

void MediaChoices::setSelectedBackgroundMode(PreprocessingBackgroundMode value) {
    selectedBackgroundMode_.set(value);
    store(kBackgroundModeKey, rawValue(value));
}

void MediaChoices::setSelectedReferenceFitPolicy(ReferenceFitPolicy value) {
    selectedReferenceFitPolicy_.set(value);
    store(kFitPolicyKey, rawValue(value));
}

void MediaChoices::store(std::string_view key, std::string_view text) {
    // The choice stays in effect for this run when the file cannot be written; only its survival of
    // a restart is lost, which the log tells.
    if (const auto written = userDefaults_.set(key, std::string(text)); !written) {
        logger_.error(fmt::format("[MediaDimensionSettings] Could not store {}: {}", key, written.error().message()));
    }
}

}  // namespace tamsel::records
