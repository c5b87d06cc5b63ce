#include "clients/google/media_dimension_settings.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace tamsel::clients {

namespace {

using platform::allCases;
using platform::rawValue;

// A decimal integer with an optional sign and digits only; nothing on overflow.
std::optional<int> readInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    long long magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    const long long value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

template <class Size>
double ratioOf(Size size) {
    const auto [width, height] = dimensions(size);
    return static_cast<double>(width) / static_cast<double>(height);
}

// The first candidate nearest to `target`; a later one wins only when strictly nearer.
template <class Candidate, class RatioOf>
Candidate nearest(std::span<const Candidate> candidates, double target, RatioOf ratioOf) {
    Candidate best = candidates.front();
    double bestDistance = std::abs(ratioOf(best) - target);
    for (const Candidate& candidate : candidates.subspan(1)) {
        const double distance = std::abs(ratioOf(candidate) - target);
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

double geminiRatio(GeminiImageRatio ratio) {
    switch (ratio) {
        case GeminiImageRatio::r1x1:
            return 1.0;
        case GeminiImageRatio::r2x3:
            return 0.6666666666666666;
        case GeminiImageRatio::r3x2:
            return 1.5;
        case GeminiImageRatio::r3x4:
            return 0.75;
        case GeminiImageRatio::r4x3:
            return 1.3333333333333333;
        case GeminiImageRatio::r4x5:
            return 0.8;
        case GeminiImageRatio::r5x4:
            return 1.25;
        case GeminiImageRatio::r9x16:
            return 0.5625;
        case GeminiImageRatio::r16x9:
            return 1.7777777777777777;
        case GeminiImageRatio::r21x9:
            return 2.3333333333333335;
    }
    return 1.0;
}

constexpr double kPortraitRatio = 0.5625;
constexpr double kLandscapeRatio = 1.7777777777777777;

}  // namespace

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

std::optional<std::pair<int, int>> parseDimensions(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        const auto at = text.find(separator);
        const std::string_view piece = text.substr(0, at);
        if (!piece.empty()) {
            pieces.push_back(piece);
            if (pieces.size() > 2) {
                return std::nullopt;
            }
        }
        if (at == std::string_view::npos) {
            break;
        }
        text.remove_prefix(at + 1);
    }
    if (pieces.size() != 2) {
        return std::nullopt;
    }
    const auto width = readInteger(pieces[0]);
    const auto height = readInteger(pieces[1]);
    if (!width || !height) {
        return std::nullopt;
    }
    return std::pair{*width, *height};
}

std::pair<int, int> dimensions(OpenAIGPTImage1Size size) {
    return parseDimensions(rawValue(size), 'x').value_or(std::pair{1024, 1024});
}
std::pair<int, int> dimensions(SoraVideoSize size) {
    return parseDimensions(rawValue(size), 'x').value_or(std::pair{1280, 720});
}
std::pair<int, int> dimensions(RunwayTextToImageRatio ratio) {
    return parseDimensions(rawValue(ratio), ':').value_or(std::pair{1, 1});
}
std::pair<int, int> dimensions(RunwayGen4TurboRatio ratio) {
    return parseDimensions(rawValue(ratio), ':').value_or(std::pair{1, 1});
}
std::pair<int, int> dimensions(RunwayTransitionRatio ratio) {
    return parseDimensions(rawValue(ratio), ':').value_or(std::pair{1, 1});
}
std::pair<int, int> dimensions(RunwayAlephRatio ratio) {
    return parseDimensions(rawValue(ratio), ':').value_or(std::pair{1, 1});
}

MediaDimensionSettings::MediaDimensionSettings(platform::SettingsStore& userDefaults)
    : userDefaults_(userDefaults), logger_(platform::Logger::defaultSubsystem(), "MediaDimensionSettings") {
    using records::PreprocessingBackgroundMode;
    // Anything stored that is not one of the texts (another type, another spelling) is replaced by
    // the default, so the store holds valid texts from here on.
    const auto aspectRatio = userDefaults_.string(kAspectRatioKey);
    setSelectedAspectRatio(
        aspectRatio ? platform::fromRawValue<UserAspectRatio>(*aspectRatio).value_or(UserAspectRatio::landscape)
                    : UserAspectRatio::landscape);

    const auto background = userDefaults_.string(kBackgroundModeKey);
    PreprocessingBackgroundMode mode = PreprocessingBackgroundMode::transparent;
    if (background == "black") {
        mode = PreprocessingBackgroundMode::black;
    } else if (background == "white") {
        mode = PreprocessingBackgroundMode::white;
    }
    setSelectedBackgroundMode(mode);

    setSelectedReferenceFitPolicy(userDefaults_.string(kFitPolicyKey) == "fit" ? ReferenceFitPolicy::fit
                                                                               : ReferenceFitPolicy::fill);
}

MediaDimensionSettings& MediaDimensionSettings::shared() {
    static MediaDimensionSettings settings(platform::SettingsStore::standard());
    return settings;
}

void MediaDimensionSettings::setSelectedAspectRatio(UserAspectRatio value) {
    selectedAspectRatio_.set(value);
    store(kAspectRatioKey, rawValue(value));
}

void MediaDimensionSettings::setSelectedBackgroundMode(records::PreprocessingBackgroundMode value) {
    selectedBackgroundMode_.set(value);
    store(kBackgroundModeKey, rawValue(value));
}

void MediaDimensionSettings::setSelectedReferenceFitPolicy(ReferenceFitPolicy value) {
    selectedReferenceFitPolicy_.set(value);
    store(kFitPolicyKey, rawValue(value));
}

void MediaDimensionSettings::store(std::string_view key, std::string_view text) {
    // The choice stays in effect for this run when the file cannot be written; only its survival of
    // a restart is lost, which the log tells.
    if (const auto written = userDefaults_.set(key, std::string(text)); !written) {
        logger_.error(fmt::format("[MediaDimensionSettings] Could not store {}: {}", key, written.error().message()));
    }
}

namespace {

template <class Candidate>
Candidate pickSize(const platform::Logger& logger, UserAspectRatio selected, std::string_view provider) {
    static constexpr auto candidates = allCases<Candidate>();
    const Candidate chosen = nearest(std::span<const Candidate>(candidates), ratio(selected),
                                     [](Candidate candidate) { return ratioOf(candidate); });
    logger.debug(fmt::format("[MediaDimensionSettings] {} chosen → {} (ratio: {:.2f}) for {}", provider,
                             rawValue(chosen), ratioOf(chosen), rawValue(selected)));
    return chosen;
}

}  // namespace

OpenAIGPTImage1Size MediaDimensionSettings::openAISize() const {
    return pickSize<OpenAIGPTImage1Size>(logger_, selectedAspectRatio_.get(), "OpenAI size");
}

RunwayTextToImageRatio MediaDimensionSettings::runwayTextToImageRatio() const {
    return pickSize<RunwayTextToImageRatio>(logger_, selectedAspectRatio_.get(), "Runway text-to-image ratio");
}

RunwayGen4TurboRatio MediaDimensionSettings::runwayGen4Ratio() const {
    return pickSize<RunwayGen4TurboRatio>(logger_, selectedAspectRatio_.get(), "Runway gen4 ratio");
}

RunwayTransitionRatio MediaDimensionSettings::runwayTransitionRatio() const {
    return pickSize<RunwayTransitionRatio>(logger_, selectedAspectRatio_.get(), "Runway transition ratio");
}

RunwayAlephRatio MediaDimensionSettings::runwayAlephRatio() const {
    return pickSize<RunwayAlephRatio>(logger_, selectedAspectRatio_.get(), "Runway Aleph ratio");
}

GeminiImageRatio MediaDimensionSettings::geminiImageRatio() const {
    static constexpr auto candidates = allCases<GeminiImageRatio>();
    const UserAspectRatio selected = selectedAspectRatio_.get();
    const GeminiImageRatio chosen =
        nearest(std::span<const GeminiImageRatio>(candidates), ratio(selected), geminiRatio);
    logger_.debug(fmt::format("[MediaDimensionSettings] Gemini ratio chosen → {} (ratio: {:.2f}) for {}",
                              rawValue(chosen), geminiRatio(chosen), rawValue(selected)));
    return chosen;
}

GeminiVideoRatio MediaDimensionSettings::veoAspectRatio() const {
    const UserAspectRatio selected = selectedAspectRatio_.get();
    const double target = ratio(selected);
    const GeminiVideoRatio chosen = std::abs(kPortraitRatio - target) < std::abs(kLandscapeRatio - target)
                                        ? GeminiVideoRatio::r9x16
                                        : GeminiVideoRatio::r16x9;
    if (selected != UserAspectRatio::landscape && selected != UserAspectRatio::portrait) {
        logger_.debug(fmt::format("[MediaDimensionSettings] Veo 3.1 coerced {} to {} (supported ratios: 16:9 or 9:16).",
                                  rawValue(selected), rawValue(chosen)));
    }
    return chosen;
}

MediaSize MediaDimensionSettings::soraSize(std::span<const SoraVideoSize> allowed) const {
    const UserAspectRatio selected = selectedAspectRatio_.get();
    const SoraVideoSize chosen =
        allowed.empty() ? SoraVideoSize::landscape1280x720
                        : nearest(allowed, ratio(selected), [](SoraVideoSize size) { return ratioOf(size); });
    const auto [width, height] = dimensions(chosen);
    logger_.debug(fmt::format("[MediaDimensionSettings] Sora size chosen → {} ({}x{}) for {}", rawValue(chosen), width,
                              height, rawValue(selected)));
    return {static_cast<double>(width), static_cast<double>(height)};
}

}  // namespace tamsel::clients
