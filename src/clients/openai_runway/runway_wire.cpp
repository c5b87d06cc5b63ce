/*
 * Converts moderation thresholds and task statuses between their typed and text forms, and checks
 * prompts, reference images and frame positions against fixed limits. A check stops at the first
 * broken rule and returns it as a RunwayValidationError, whose text is built only when message()
 * is called. No function here keeps state between calls.
 */
#include "clients/openai_runway/runway_wire.hpp"

#include <set>

#include <fmt/format.h>

#include "platform/ascii_text.hpp"
#include "platform/enum_text.hpp"
#include "platform/json_fields.hpp"
#include "platform/unicode.hpp"

namespace tamsel::clients {

RunwayContentModeration contentModeration(std::optional<RunwayPublicFigureThreshold> threshold) {
    RunwayContentModeration moderation;
    if (threshold) {
        moderation.publicFigureThreshold = std::string(platform::rawValue(*threshold));
    }
    return moderation;
}

// A known status drops its received text, so "succeeded" and "SUCCEEDED" give equal objects. An
// unknown one keeps its spelling, so "Paused" and "PAUSED" compare unequal.
RunwayStatus RunwayStatus::fromWire(std::string_view text) {
    static constexpr std::pair<std::string_view, Case> kKnown[] = {
        {"QUEUED", Case::queued},     {"PROCESSING", Case::processing}, {"RUNNING", Case::running},
        {"PENDING", Case::pending},   {"THROTTLED", Case::throttled},   {"SUCCEEDED", Case::succeeded},
        {"CANCELED", Case::canceled}, {"CANCELLED", Case::canceled},    {"FAILED", Case::failed},
    };
    for (const auto& [wire, value] : kKnown) {
        if (platform::equalsIgnoringAsciiCase(text, wire)) {
            return RunwayStatus(value, {});
        }
    }
    return RunwayStatus(Case::unknown, std::string(text));
}

std::string RunwayValidationError::message() const {
    switch (kind_) {
        case Kind::promptTextTooLong:
            return fmt::format("Prompt text is too long ({} characters). Maximum allowed: {}", count_,
                               kMaximumPromptCharacters);
        case Kind::tooManyReferenceImages:
            return fmt::format("Too many reference images ({}). Maximum allowed: {}", count_, kMaximumReferenceImages);
        case Kind::duplicateImagePositions:
            return "Duplicate image positions detected. Each image must have a unique position (first/last).";
    }
    // Reached only if kind_ holds none of the enumerators above.
    return {};
}

std::expected<void, RunwayValidationError> validatePromptText(std::string_view promptText) {
    const std::size_t characters = platform::graphemeCount(promptText);
    // The limit itself passes: 1000 graphemes are accepted, 1001 refused. An emoji of several
    // bytes can count as one.
    if (characters > RunwayValidationError::kMaximumPromptCharacters) {
        return std::unexpected(RunwayValidationError::promptTextTooLong(characters));
    }
    return {};
}

std::expected<void, RunwayValidationError> RunwayTextToImageRequest::validate() const {
    if (auto prompt = validatePromptText(promptText); !prompt) {
        return prompt;
    }
    // An absent or empty list passes, as do three images; a fourth is refused with the count 4.
    if (referenceImages && referenceImages->size() > RunwayValidationError::kMaximumReferenceImages) {
        return std::unexpected(RunwayValidationError::tooManyReferenceImages(referenceImages->size()));
    }
    return {};
}

std::expected<RunwayPromptImage, RunwayValidationError> RunwayPromptImage::validatedArray(
    std::vector<RunwayImageToVideoPromptImage> images) {
    // The optional itself is the key, so "no position" takes one slot beside first and last. At
    // most three images can therefore pass, and an empty list does too.
    std::set<std::optional<RunwayImagePosition>> seen;
    for (const auto& image : images) {
        if (!seen.insert(image.position).second) {
            return std::unexpected(RunwayValidationError::duplicateImagePositions());
        }
    }
    return RunwayPromptImage(std::move(images));
}

std::expected<RunwayPromptImage, platform::JsonError> RunwayPromptImage::fromJson(const platform::JsonValue& value) {
    if (auto text = value.string()) {
        return RunwayPromptImage(std::move(*text));
    }
    // The array reader's own error is dropped here; the caller gets the general type error below,
    // located at this value's path.
    if (auto images = platform::readJson<std::vector<RunwayImageToVideoPromptImage>>(value)) {
        return RunwayPromptImage(std::move(*images));
    }
    return std::unexpected(platform::JsonError{
        platform::JsonError::Kind::wrongType, value.path(), "String or [RunwayImageToVideoPromptImage]", {}});
}

}  // namespace tamsel::clients
