#pragma once

// The user's one output shape for everything the application generates, with the background that
// fills the margins of fitted reference images and how reference images are scaled. The three
// choices live in the user defaults ("aspectRatio", "backgroundMode", "fitPolicy") and are written
// through on every assignment. Each provider accepts only its own sizes or ratios, so the pickers
// give the supported value nearest to the chosen shape.
//
// Main thread only: the choices are observable values that views follow, and the pickers read them.

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "clients/google/gemini_vocabulary.hpp"
#include "clients/openai_runway/openai_wire.hpp"
#include "clients/openai_runway/runway_wire.hpp"
#include "platform/enum_text.hpp"
#include "platform/logger.hpp"
#include "platform/observable.hpp"
#include "platform/settings_store.hpp"
#include "records/preprocessing.hpp"

namespace tamsel::clients {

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

// Width / height of the shape; what every picker compares against.
double ratio(UserAspectRatio aspectRatio) noexcept;

// How a reference image is scaled into the provider's target size: inside it with margins, or
// covering it and cropped.
enum class ReferenceFitPolicy { fit, fill };

constexpr auto enumCases(ReferenceFitPolicy) {
    return std::array{std::pair{ReferenceFitPolicy::fit, std::string_view("fit")},
                      std::pair{ReferenceFitPolicy::fill, std::string_view("fill")}};
}

// Width and height read from a size's text, split at `separator` with empty pieces dropped: exactly
// two decimal integers (optional sign, no overflow), otherwise nothing.
std::optional<std::pair<int, int>> parseDimensions(std::string_view text, char separator);

// Width and height of each provider size, read from its text; "auto" and any text that does not
// read as two integers measure 1024 by 1024 (OpenAI) or 1 by 1 (Runway).
std::pair<int, int> dimensions(OpenAIGPTImage1Size size);
std::pair<int, int> dimensions(SoraVideoSize size);
std::pair<int, int> dimensions(RunwayTextToImageRatio ratio);
std::pair<int, int> dimensions(RunwayGen4TurboRatio ratio);
std::pair<int, int> dimensions(RunwayTransitionRatio ratio);
std::pair<int, int> dimensions(RunwayAlephRatio ratio);

// A picked size as floating-point width and height.
struct MediaSize {
    double width = 0;
    double height = 0;

    friend bool operator==(const MediaSize&, const MediaSize&) = default;
};

class MediaDimensionSettings {
public:
    static constexpr std::string_view kAspectRatioKey = "aspectRatio";
    static constexpr std::string_view kBackgroundModeKey = "backgroundMode";
    static constexpr std::string_view kFitPolicyKey = "fitPolicy";

    // Loads the three choices; a missing one, or a stored value that is not one of its texts, gives
    // the default (landscape, transparent, fill). All three keys are written back, so afterwards the
    // store holds valid texts only.
    explicit MediaDimensionSettings(platform::SettingsStore& userDefaults);
    MediaDimensionSettings(const MediaDimensionSettings&) = delete;
    MediaDimensionSettings& operator=(const MediaDimensionSettings&) = delete;

    // The process's settings over the standard user defaults, made on first use.
    static MediaDimensionSettings& shared();

    // Observers are told only of a real change; the store is written on every assignment.
    void setSelectedAspectRatio(UserAspectRatio value);
    void setSelectedBackgroundMode(records::PreprocessingBackgroundMode value);
    void setSelectedReferenceFitPolicy(ReferenceFitPolicy value);

    platform::Observable<UserAspectRatio>& selectedAspectRatio() noexcept { return selectedAspectRatio_; }
    platform::Observable<records::PreprocessingBackgroundMode>& selectedBackgroundMode() noexcept {
        return selectedBackgroundMode_;
    }
    platform::Observable<ReferenceFitPolicy>& selectedReferenceFitPolicy() noexcept {
        return selectedReferenceFitPolicy_;
    }
    const platform::Observable<UserAspectRatio>& selectedAspectRatio() const noexcept { return selectedAspectRatio_; }
    const platform::Observable<records::PreprocessingBackgroundMode>& selectedBackgroundMode() const noexcept {
        return selectedBackgroundMode_;
    }
    const platform::Observable<ReferenceFitPolicy>& selectedReferenceFitPolicy() const noexcept {
        return selectedReferenceFitPolicy_;
    }

    // The supported value nearest to the chosen shape; on equal distance the earlier value of the
    // provider's list wins.
    OpenAIGPTImage1Size openAISize() const;
    RunwayTextToImageRatio runwayTextToImageRatio() const;
    RunwayGen4TurboRatio runwayGen4Ratio() const;
    RunwayTransitionRatio runwayTransitionRatio() const;
    RunwayAlephRatio runwayAlephRatio() const;
    GeminiImageRatio geminiImageRatio() const;
    // Veo takes 16:9 or 9:16 only; a shape nearer to neither side is coerced to the nearer one.
    GeminiVideoRatio veoAspectRatio() const;
    // The allowed Sora size nearest to the chosen shape; 1280 by 720 when none is allowed.
    MediaSize soraSize(std::span<const SoraVideoSize> allowed) const;

private:
    platform::SettingsStore& userDefaults_;
    platform::Logger logger_;
    platform::Observable<UserAspectRatio> selectedAspectRatio_{UserAspectRatio::landscape};
    platform::Observable<records::PreprocessingBackgroundMode> selectedBackgroundMode_{
        records::PreprocessingBackgroundMode::transparent};
    platform::Observable<ReferenceFitPolicy> selectedReferenceFitPolicy_{ReferenceFitPolicy::fill};

    void store(std::string_view key, std::string_view text);
};

}  // namespace tamsel::clients
