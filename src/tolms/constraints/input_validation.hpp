#pragma once

// Checking an input bundle against what a model accepts, before anything is priced, uploaded or
// sent. Two stages: the bundle's counts choose the first accepted combination; then that
// combination's elements are checked in their order (count, then text size or inline formats),
// and the first failure is the answer. Validation never opens media or URLs and never looks at
// pixel sizes, durations or media byte sizes.
//
// Several elements of one kind in a combination (two single images, or a text and a range of
// texts) share the bundle's list of that kind: the list must hold as many inputs as the elements
// take together, and each element's limits apply to its own share, handed out in list order
// (each element takes as many as it can while leaving enough for the ones after it). A kind that
// appears in one element only is checked against its whole list.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tolms/constraints/constraint_records.hpp"
#include "tolms/constraints/input_constraints.hpp"
#include "tolms/constraints/output_constraints.hpp"
#include "tolms/core/pipeline_error.hpp"
#include "tolms/core/pipeline_input.hpp"

namespace tolms {

using ValidationResult = std::expected<void, PipelineError>;

// count below min: missingRequiredInput "At least <min> <kind word> input(s) required";
// above max: tooManyInputs(max, count). The minimum is tested first.
ValidationResult checkInputCount(std::int64_t count, std::int64_t min, std::int64_t max, InputKind kind);

// A text that is not UTF-8 (which no provider takes, and JSON cannot carry): invalidInputFormat
// (expected "UTF-8 text", received "invalid UTF-8"). Then estimated tokens (each text's
// characters ÷ 4, remainder dropped per text, then summed) above maxTokens: tokenLimitExceeded;
// then UTF-8 bytes of all texts above maxBytes: inputTooLarge.
ValidationResult checkTextLimits(std::span<const std::string> texts, const TextConstraints& constraints);

// The clip length a generation's options ask for (seconds) against what the model makes: finite,
// above 0, at least the smallest minDuration and at most the largest maxDuration of its video
// elements; otherwise durationOutOfRange with those bounds. Nothing asked for passes.
ValidationResult checkVideoDuration(std::optional<double> seconds, const OutputConstraints& outputs);

// With a set of allowed formats, the first item (in order) that declares a format outside it fails
// with invalidInputFormat (expected: the set's raw values joined by ", "; received: the item's).
// Items without a declared format (URL inputs) are skipped; an absent set checks nothing.
template <class Item, class Format, class FormatOf>
ValidationResult checkFormats(std::span<const Item> items, const std::optional<std::set<Format>>& allowed,
                              FormatOf formatOf) {
    if (!allowed) {
        return {};
    }
    for (const Item& item : items) {
        const std::optional<Format> format = formatOf(item);
        if (!format || allowed->contains(*format)) {
            continue;
        }
        std::string expected;
        for (const Format& candidate : *allowed) {
            if (!expected.empty()) {
                expected += ", ";
            }
            expected += rawValue(candidate);
        }
        return std::unexpected(
            PipelineError(PipelineError::InvalidInputFormat{std::move(expected), std::string(rawValue(*format))}));
    }
    return {};
}

ValidationResult checkImageFormats(std::span<const PipelineInput> images,
                                   const std::optional<std::set<ImageFormat>>& allowed);
ValidationResult checkImageFormats(std::span<const PositionedImageReference> images,
                                   const std::optional<std::set<ImageFormat>>& allowed);
ValidationResult checkVideoFormats(std::span<const PipelineInput> videos,
                                   const std::optional<std::set<VideoFormat>>& allowed);
ValidationResult checkAudioFormats(std::span<const PipelineInput> audios,
                                   const std::optional<std::set<AudioFormat>>& allowed);

// The image format checks by their constraint record.
ValidationResult validateImageFormats(std::span<const PipelineInput> images, const ImageConstraints& constraints);
ValidationResult validatePositionedImageFormats(std::span<const PositionedImageReference> images,
                                                const ImageConstraints& constraints);

// One element against the whole list of its kind: the count rule, then its content check.
ValidationResult validateElement(const InputElement& element, const InputBundle& bundle);

// The element walk over one combination (see above for elements that share a kind). Gives the
// bundle back unchanged when every element passes; a combination without elements accepts any
// bundle.
[[nodiscard]] std::expected<InputBundle, PipelineError> validateElements(const InputBundle& bundle,
                                                                         const InputConstraint& constraint);

// The whole validation of a model, by its display name and accepted combinations. No match:
// missingRequiredInput "Model '<name>' expected <combinations>, but received <summary>".
[[nodiscard]] std::expected<InputBundle, PipelineError> validateInput(const InputBundle& bundle,
                                                                      const InputConstraints& accepted,
                                                                      std::string_view modelName);

}  // namespace tolms
