/*
 * Matches the user's chosen aspect ratio to the nearest shape that each image or video model
 * accepts. A picker reads the selection, takes its ratio as a number and compares it with the
 * width over height of the candidates. For OpenAI, Runway and Sora that number is parsed from the
 * enum's raw text through dimensions(), while Gemini's comes from a table and Veo's from two
 * constants. Where nearest() does the picking, ties go to the earlier candidate, so the order of a
 * candidate list is part of the result.
 */
#include "clients/google/media_dimension_settings.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/enum_text.hpp"
#include "platform/logger.hpp"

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
    // from_chars takes a minus sign itself, so without the digit check "+-5" would read as -5. A
    // lone sign is empty by now and is refused too.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    long long magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    const long long value = negative ? -magnitude : magnitude;
    // Compared as long long before narrowing: with a 32-bit int, "2147483648" is refused and
    // "-2147483648" is accepted.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// Width over height as a double: 1280 by 720 gives about 1.78, where integer division would give
// 1. The height must not be zero.
template <class Size>
double ratioOf(Size size) {
    const auto [width, height] = dimensions(size);
    return static_cast<double>(width) / static_cast<double>(height);
}

// The first candidate nearest to `target`; a later one wins only when strictly nearer.
template <class Candidate, class RatioOf>
Candidate nearest(std::span<const Candidate> candidates, double target, RatioOf ratioOf) {
    // front() needs at least one candidate. soraSize() checks its list before calling; the other
    // callers pass an enum's full list.
    Candidate best = candidates.front();
    double bestDistance = std::abs(ratioOf(best) - target);
    for (const Candidate& candidate : candidates.subspan(1)) {
        const double distance = std::abs(ratioOf(candidate) - target);
        // In the Gemini list a target of 1.125 is 0.125 away from both 1:1 and 5:4, and 1:1 wins
        // because it comes first.
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

// Each value is the enumerator's width over height, for example 21 / 9 = 2.33. A new enumerator
// needs its own case, or it would be measured as the 1.0 at the end.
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

}  // namespace

// Splits at the separator, skips empty pieces and needs exactly two integers. "1280x720" and
// "1280xx720" both give 1280 and 720, while "1280", "1x2x3" and "axb" give nothing. Signs are
// accepted as in readInteger(), so the numbers are not limited to positive ones.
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
        // The last piece has no separator after it. npos + 1 wraps to 0, so without this exit
        // nothing would be removed, the "720" of "1280x720" would be read twice, and the pair
        // would be refused as three pieces.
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

// The enum's raw text is the source of the numbers; the square fallback applies only when that
// text does not parse.
std::pair<int, int> dimensions(OpenAIGPTImage1Size size) {
    return parseDimensions(rawValue(size), 'x').value_or(std::pair{1024, 1024});
}
std::pair<int, int> dimensions(SoraVideoSize size) {
    return parseDimensions(rawValue(size), 'x').value_or(std::pair{1280, 720});
}
// The Runway enums are split at a colon rather than an "x". The 1 by 1 fallback makes a text that
// does not parse count as square.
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

MediaDimensionSettings::MediaDimensionSettings(platform::SettingsStore& userDefaults) : MediaChoices(userDefaults) {}

namespace {

// Works for an enum that has both a case list and a dimensions() overload. The case list's order
// settles ties, and `provider` only labels the log line.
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
    return pickSize<OpenAIGPTImage1Size>(logger(), selectedAspectRatio().get(), "OpenAI size");
}

RunwayTextToImageRatio MediaDimensionSettings::runwayTextToImageRatio() const {
    return pickSize<RunwayTextToImageRatio>(logger(), selectedAspectRatio().get(), "Runway text-to-image ratio");
}

RunwayGen4TurboRatio MediaDimensionSettings::runwayGen4Ratio() const {
    return pickSize<RunwayGen4TurboRatio>(logger(), selectedAspectRatio().get(), "Runway gen4 ratio");
}

RunwayTransitionRatio MediaDimensionSettings::runwayTransitionRatio() const {
    return pickSize<RunwayTransitionRatio>(logger(), selectedAspectRatio().get(), "Runway transition ratio");
}

RunwayAlephRatio MediaDimensionSettings::runwayAlephRatio() const {
    return pickSize<RunwayAlephRatio>(logger(), selectedAspectRatio().get(), "Runway Aleph ratio");
}

GeminiImageRatio MediaDimensionSettings::geminiImageRatio() const {
    static constexpr auto candidates = allCases<GeminiImageRatio>();
    // Read once, so that the choice and the log line refer to the same selection.
    const UserAspectRatio selected = selectedAspectRatio().get();
    const GeminiImageRatio chosen =
        nearest(std::span<const GeminiImageRatio>(candidates), ratio(selected), geminiRatio);
    logger().debug(fmt::format("[MediaDimensionSettings] Gemini ratio chosen → {} (ratio: {:.2f}) for {}",
                               rawValue(chosen), geminiRatio(chosen), rawValue(selected)));
    return chosen;
}

GeminiVideoRatio MediaDimensionSettings::veoAspectRatio() const {
    const UserAspectRatio selected = selectedAspectRatio().get();
    const double target = ratio(selected);
    // The strict comparison sends a tie to landscape. If the constants are 9/16 and 16/9, a square
    // target of 1.0 is 0.44 from portrait and 0.78 from landscape, so it becomes 9:16.
    const GeminiVideoRatio chosen =
        std::abs(records::kPortraitRatio - target) < std::abs(records::kLandscapeRatio - target)
            ? GeminiVideoRatio::r9x16
            : GeminiVideoRatio::r16x9;
    // Logged only when the selection is neither of the two shapes Veo takes, which is when the
    // user gets a different shape from the one chosen.
    if (selected != UserAspectRatio::landscape && selected != UserAspectRatio::portrait) {
        logger().debug(
            fmt::format("[MediaDimensionSettings] Veo 3.1 coerced {} to {} (supported ratios: 16:9 or 9:16).",
                        rawValue(selected), rawValue(chosen)));
    }
    return chosen;
}

MediaSize MediaDimensionSettings::soraSize(std::span<const SoraVideoSize> allowed) const {
    const UserAspectRatio selected = selectedAspectRatio().get();
    // nearest() cannot take an empty list, so that case falls back to 1280x720. Otherwise the
    // caller's order in `allowed` settles ties. The lambda is needed because ratioOf is a template
    // and cannot be passed by its bare name, as geminiRatio can.
    const SoraVideoSize chosen =
        allowed.empty() ? SoraVideoSize::landscape1280x720
                        : nearest(allowed, ratio(selected), [](SoraVideoSize size) { return ratioOf(size); });
    const auto [width, height] = dimensions(chosen);
    logger().debug(fmt::format("[MediaDimensionSettings] Sora size chosen → {} ({}x{}) for {}", rawValue(chosen), width,
                               height, rawValue(selected)));
    return {static_cast<double>(width), static_cast<double>(height)};
}

}  // namespace tamsel::clients
