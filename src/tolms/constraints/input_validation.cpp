/*
 * Checks inputs against a model's constraints and reports the first rule broken as a
 * PipelineError. validateInput() picks the first combination whose counts fit, then
 * validateElements() deals out each kind's inputs among its elements in order, and checkContent()
 * holds each share against that element's own record. Counts are settled before content, because
 * the shares are cut from the counted lists. The video duration check stands apart from this path
 * and compares a requested length with the output constraints.
 */
#include "tolms/constraints/input_validation.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/try.hpp"
#include "platform/unicode.hpp"
#include "tolms/constraints/price.hpp"

namespace tolms {

ValidationResult checkInputCount(std::int64_t count, std::int64_t min, std::int64_t max, InputKind kind) {
    if (count < min) {
        return std::unexpected(PipelineError(
            PipelineError::MissingRequiredInput{fmt::format("At least {} {} input(s) required", min, kindWord(kind))}));
    }
    if (count > max) {
        return std::unexpected(PipelineError(PipelineError::TooManyInputs{max, count}));
    }
    return {};
}

ValidationResult checkTextLimits(std::span<const std::string> texts, const TextConstraints& constraints) {
    // Encoding is checked first and regardless of the limits, so the token estimate below works
    // only on valid UTF-8.
    if (!std::ranges::all_of(texts, [](const std::string& text) { return tamsel::platform::isValidUtf8(text); })) {
        return std::unexpected(PipelineError(PipelineError::InvalidInputFormat{"UTF-8 text", "invalid UTF-8"}));
    }
    if (constraints.maxTokens) {
        const std::int64_t estimated = PriceUsage::estimateTokens(texts);
        if (estimated > *constraints.maxTokens) {
            return std::unexpected(PipelineError(PipelineError::TokenLimitExceeded{*constraints.maxTokens, estimated}));
        }
    }
    if (constraints.maxBytes) {
        // The limit covers all texts together and counts bytes, not characters: with a limit of
        // 10, texts of 6 and 5 bytes fail with 11.
        std::int64_t bytes = 0;
        for (const std::string& text : texts) {
            bytes += static_cast<std::int64_t>(text.size());
        }
        if (bytes > *constraints.maxBytes) {
            return std::unexpected(PipelineError(PipelineError::InputTooLarge{*constraints.maxBytes, bytes}));
        }
    }
    return {};
}

ValidationResult checkVideoDuration(std::optional<double> seconds, const OutputConstraints& outputs) {
    if (!seconds) {
        return {};
    }
    // Collects the widest span over all video outputs: 2...5 and 8...10 give 2...10. A bound that
    // no output sets stays empty, is not tested, and is passed on empty in the error.
    std::optional<double> min;
    std::optional<double> max;
    for (const OutputElement* element : outputs.allElements()) {
        if (const VideoOutputConstraints* video = element->videoConstraints()) {
            if (video->minDuration) {
                min = std::min(min.value_or(*video->minDuration), *video->minDuration);
            }
            if (video->maxDuration) {
                max = std::max(max.value_or(*video->maxDuration), *video->maxDuration);
            }
        }
    }
    // A body carries whole seconds: a value without a whole-second form (infinity, past the 64-bit
    // range) would go out as a made-up number, so anything outside the model's range stops here.
    const double asked = *seconds;
    // Without bounds the value must still be finite and above zero, so NaN, 0 and negative lengths
    // fail here.
    if (!std::isfinite(asked) || !(asked > 0) || (min && asked < *min) || (max && asked > *max)) {
        return std::unexpected(PipelineError(PipelineError::DurationOutOfRange{min, max, asked}));
    }
    return {};
}

// The lambda tells the shared checkFormats() how to read an item's format; the overloads differ
// only there.
ValidationResult checkImageFormats(std::span<const PipelineInput> images,
                                   const std::optional<std::set<ImageFormat>>& allowed) {
    return checkFormats(images, allowed, [](const PipelineInput& input) { return input.imageFormat(); });
}

ValidationResult checkImageFormats(std::span<const PositionedImageReference> images,
                                   const std::optional<std::set<ImageFormat>>& allowed) {
    return checkFormats(images, allowed,
                        [](const PositionedImageReference& reference) { return reference.image().imageFormat(); });
}

ValidationResult checkVideoFormats(std::span<const PipelineInput> videos,
                                   const std::optional<std::set<VideoFormat>>& allowed) {
    return checkFormats(videos, allowed, [](const PipelineInput& input) { return input.videoFormat(); });
}

ValidationResult checkAudioFormats(std::span<const PipelineInput> audios,
                                   const std::optional<std::set<AudioFormat>>& allowed) {
    return checkFormats(audios, allowed, [](const PipelineInput& input) { return input.audioFormat(); });
}

ValidationResult validateImageFormats(std::span<const PipelineInput> images, const ImageConstraints& constraints) {
    return checkImageFormats(images, constraints.formats);
}

ValidationResult validatePositionedImageFormats(std::span<const PositionedImageReference> images,
                                                const ImageConstraints& constraints) {
    return checkImageFormats(images, constraints.formats);
}

namespace {

// The content check of one element over the inputs [offset, offset + count) of its kind.
ValidationResult checkContent(const InputElement& element, const InputBundle& bundle, std::size_t offset,
                              std::size_t count) {
    // subspan() requires offset + count to stay within the list. validateElement() passes the
    // whole list, and validateElements() keeps its running shares within the total. The span
    // borrows from the bundle.
    auto share = [&](const auto& list) {
        using Item = typename std::remove_cvref_t<decltype(list)>::value_type;
        return std::span<const Item>(list).subspan(offset, count);
    };
    // The record pointers are dereferenced without a test because the InputElement factories tie
    // each case to its record type. Both image kinds use ImageConstraints.
    switch (element.kind()) {
        case InputKind::text:
            return checkTextLimits(share(bundle.texts), *element.textConstraints());
        case InputKind::image:
            return validateImageFormats(share(bundle.images), *element.imageConstraints());
        case InputKind::positionedImage:
            return validatePositionedImageFormats(share(bundle.positionedImages), *element.imageConstraints());
        case InputKind::video:
            return checkVideoFormats(share(bundle.videos), element.videoConstraints()->formats);
        case InputKind::audio:
            return checkAudioFormats(share(bundle.audios), element.audioConstraints()->formats);
    }
    return {};
}

}  // namespace

// Holds all of the bundle's inputs of this kind against one element. Where several elements share
// a kind, validateElements() divides the inputs instead.
ValidationResult validateElement(const InputElement& element, const InputBundle& bundle) {
    const std::int64_t count = inputCount(bundle, element.kind());
    const CountRange range = element.count();
    if (auto checked = checkInputCount(count, range.lower, range.upper, element.kind()); !checked) {
        return checked;
    }
    return checkContent(element, bundle, 0, static_cast<std::size_t>(count));
}

std::expected<InputBundle, PipelineError> validateElements(const InputBundle& bundle,
                                                           const InputConstraint& constraint) {
    const std::vector<InputElement>& elements = constraint.elements();
    // What the elements of each kind take together, and, while walking, what the elements still
    // to come need at least.
    const InputRequirements together = InputRequirements::fromElements(elements);
    // Starts as the sum of the minimums per kind. Each element takes its own minimum off before
    // its share is computed, so the rest is what later elements need. Negative lower bounds count
    // as 0.
    std::array<std::int64_t, 5> stillNeeded{};
    for (const InputElement& element : elements) {
        auto& needed = stillNeeded[static_cast<std::size_t>(element.kind())];
        needed = detail::saturatingAdd(needed, std::max<std::int64_t>(0, element.count().lower));
    }
    std::array<std::int64_t, 5> handedOut{};
    std::array<bool, 5> counted{};

    for (const InputElement& element : elements) {
        const InputKind kind = element.kind();
        const auto k = static_cast<std::size_t>(kind);
        const std::int64_t total = inputCount(bundle, kind);
        // The total is compared with the summed range once, at the first element of its kind.
        // Kinds without an element are not counted here; validateInput() covers them through
        // firstMatch().
        if (!counted[k]) {
            counted[k] = true;
            const CountRange& range = together.range(kind);
            TAMSEL_TRY(checkInputCount(total, range.lower, range.upper, kind));
        }
        const CountRange own = element.count();
        const std::int64_t lower = std::max<std::int64_t>(0, own.lower);
        stillNeeded[k] -= lower;
        // Take images(1...4) followed by image() with 3 images. The first has left = 3 and 1 still
        // needed after it, so it takes min(4, 3 - 1) = 2; the second takes the remaining 1. The
        // lower clamp bound cannot exceed the upper one, since min(lower, left) <= left <= max(0,
        // left), as std::clamp requires.
        const std::int64_t left = total - handedOut[k];
        // As many as the element allows while leaving enough for the elements after it.
        const std::int64_t take = std::clamp(std::min(own.upper, left - stillNeeded[k]), std::min(lower, left),
                                             std::max<std::int64_t>(0, left));
        TAMSEL_TRY(
            checkContent(element, bundle, static_cast<std::size_t>(handedOut[k]), static_cast<std::size_t>(take)));
        handedOut[k] += take;
    }
    return bundle;
}

std::expected<InputBundle, PipelineError> validateInput(const InputBundle& bundle, const InputConstraints& accepted,
                                                        std::string_view modelName) {
    const std::optional<InputConstraint> match = accepted.firstMatch(bundle);
    if (!match) {
        return std::unexpected(PipelineError(PipelineError::MissingRequiredInput{fmt::format(
            "Model '{}' expected {}, but received {}", modelName, accepted.description(), bundle.summary())}));
    }
    // The first match is final: if its content check fails, that error is returned and later
    // alternatives with fitting counts are not tried.
    return validateElements(bundle, *match);
}

}  // namespace tolms
