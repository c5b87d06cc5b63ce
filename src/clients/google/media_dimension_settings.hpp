#pragma once

// The user's one output shape for everything the application generates (records::MediaChoices),
// turned into each provider's sizes. Each provider accepts only its own sizes or ratios, so the
// pickers give the supported value nearest to the chosen shape.
//
// Main thread only: the choices are observable values that views follow, and the pickers read them.

#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "clients/google/gemini_vocabulary.hpp"
#include "clients/openai_runway/openai_wire.hpp"
#include "clients/openai_runway/runway_wire.hpp"
#include "platform/settings_store.hpp"
#include "records/media_choices.hpp"

namespace tamsel::clients {

using records::ReferenceFitPolicy;
using records::UserAspectRatio;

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

// The user's media choices with the size pickers per provider.
class MediaDimensionSettings : public records::MediaChoices {
public:
    explicit MediaDimensionSettings(platform::SettingsStore& userDefaults);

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
};

}  // namespace tamsel::clients
