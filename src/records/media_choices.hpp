#pragma once

// The user's choices for what the application generates: the output shape, the background that
// fills the margins of fitted reference images, how reference images are scaled, and the two
// toolbar toggles. Plain values and their store, so that the toolbar that sets them and the
// providers' clients that turn them into each provider's sizes read the same words.
//
// Main thread only: the choices are observable values that views follow.

#include <array>
#include <string_view>
#include <utility>

#include "platform/enum_text.hpp"
#include "platform/logger.hpp"
#include "platform/observable.hpp"
#include "platform/settings_store.hpp"
#include "records/preprocessing.hpp"

namespace tamsel::records {

// The seven output shapes the user picks from; the label is what the user sees and what is stored.
enum class UserAspectRatio { square, portrait, landscape, widescreen, fourFive, threeFour, fourThree };

constexpr auto enumCases(UserAspectRatio) {
    using R = UserAspectRatio;
    return std::array{
        std::pair{R::square, std::string_view("Square")},
        std::pair{R::portrait, std::string_view("Portrait")},
        std::pair{R::landscape, std::string_view("Landscape")},
        std::pair{R::widescreen, std::string_view("Widescreen")},
        std::pair{R::fourFive, std::string_view("4:5")},
        std::pair{R::threeFour, std::string_view("3:4")},
        std::pair{R::fourThree, std::string_view("4:3")},
    };
}

inline constexpr double kPortraitRatio = 0.5625;
inline constexpr double kLandscapeRatio = 1.7777777777777777;

// Width / height of the shape; what every provider's picker compares against.
double ratio(UserAspectRatio aspectRatio) noexcept;

// How a reference image is scaled into the provider's target size: inside it with margins, or
// covering it and cropped.
enum class ReferenceFitPolicy { fit, fill };

constexpr auto enumCases(ReferenceFitPolicy) {
    return std::array{std::pair{ReferenceFitPolicy::fit, std::string_view("fit")},
                      std::pair{ReferenceFitPolicy::fill, std::string_view("fill")}};
}

// The toolbar's two toggles: HiFi and the fit policy of reference images.
enum class ToggleOption { resolution = 0, fitPolicy = 1 };

inline constexpr std::array<ToggleOption, 2> kAllToggleOptions{ToggleOption::resolution, ToggleOption::fitPolicy};

// The three media choices, kept in the user defaults ("aspectRatio", "backgroundMode", "fitPolicy")
// and written through on every assignment.
class MediaChoices {
public:
    static constexpr std::string_view kAspectRatioKey = "aspectRatio";
    static constexpr std::string_view kBackgroundModeKey = "backgroundMode";
    static constexpr std::string_view kFitPolicyKey = "fitPolicy";

    // Loads the three choices; a missing one, or a stored value that is not one of its texts, gives
    // the default (landscape, transparent, fill). All three keys are written back, so afterwards the
    // store holds valid texts only.
    explicit MediaChoices(platform::SettingsStore& userDefaults);
    MediaChoices(const MediaChoices&) = delete;
    MediaChoices& operator=(const MediaChoices&) = delete;

    // Observers are told only of a real change; the store is written on every assignment.
    void setSelectedAspectRatio(UserAspectRatio value);
    void setSelectedBackgroundMode(PreprocessingBackgroundMode value);
    void setSelectedReferenceFitPolicy(ReferenceFitPolicy value);

    platform::Observable<UserAspectRatio>& selectedAspectRatio() noexcept { return selectedAspectRatio_; }
    platform::Observable<PreprocessingBackgroundMode>& selectedBackgroundMode() noexcept {
        return selectedBackgroundMode_;
    }
    platform::Observable<ReferenceFitPolicy>& selectedReferenceFitPolicy() noexcept {
        return selectedReferenceFitPolicy_;
    }
    const platform::Observable<UserAspectRatio>& selectedAspectRatio() const noexcept { return selectedAspectRatio_; }
    const platform::Observable<PreprocessingBackgroundMode>& selectedBackgroundMode() const noexcept {
        return selectedBackgroundMode_;
    }
    const platform::Observable<ReferenceFitPolicy>& selectedReferenceFitPolicy() const noexcept {
        return selectedReferenceFitPolicy_;
    }

protected:
    // The media settings' log, which also tells of a choice the store could not keep.
    const platform::Logger& logger() const noexcept { return logger_; }

private:
    platform::SettingsStore& userDefaults_;
    platform::Logger logger_;
    platform::Observable<UserAspectRatio> selectedAspectRatio_{UserAspectRatio::landscape};
    platform::Observable<PreprocessingBackgroundMode> selectedBackgroundMode_{PreprocessingBackgroundMode::transparent};
    platform::Observable<ReferenceFitPolicy> selectedReferenceFitPolicy_{ReferenceFitPolicy::fill};

    // The choice the store holds under `key`, or `fallback` when it holds none of the choice's texts.
    template <class Choice>
    Choice stored(std::string_view key, Choice fallback) const;
    void store(std::string_view key, std::string_view text);
};

}  // namespace tamsel::records
