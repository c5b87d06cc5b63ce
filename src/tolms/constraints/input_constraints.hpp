#pragma once

// The input combinations a model accepts. An InputElement is one slot (a prompt, one image, one to
// four images, …) with the constraint record of its kind; an InputConstraint is one accepted
// combination of slots with the count range per kind derived from them; InputConstraints is the
// list of alternatives in order of preference.
//
// JSON: an element is an object with exactly one key, its case name, holding {"_0": record} for
// the singular cases, {"_0": [lower, upper], "_1": record} for the plural ones and
// {"at": position, "_1": record} for positionedImage. A count range is [lower, upper].

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "platform/json_record.hpp"
#include "tolms/constraints/constraint_records.hpp"
#include "tolms/core/pipeline_input.hpp"

namespace tolms {

// A closed range of counts, lower <= upper.
struct CountRange {
    std::int64_t lower = 0;
    std::int64_t upper = 0;

    constexpr CountRange() = default;
    // Throws std::invalid_argument for lower > upper (a compile-time error in constant data).
    constexpr CountRange(std::int64_t lowerBound, std::int64_t upperBound) : lower(lowerBound), upper(upperBound) {
        if (lowerBound > upperBound) {
            throw std::invalid_argument("count range with its lower bound above its upper bound");
        }
    }

    constexpr bool contains(std::int64_t count) const { return lower <= count && count <= upper; }

    // Two integers, lower bound first, lower <= upper.
    friend nlohmann::ordered_json jsonForm(const CountRange& range) {
        return nlohmann::ordered_json::array({range.lower, range.upper});
    }
    [[nodiscard]] static std::expected<CountRange, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);

    friend constexpr bool operator==(const CountRange&, const CountRange&) = default;
};

namespace detail {
// a + b, stopping at the ends of the 64-bit range instead of overflowing.
inline std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}
}  // namespace detail

// The five kinds of input that combinations count.
enum class InputKind { text, image, positionedImage, video, audio };

// "text", "image", "positioned image", "video", "audio" and their plurals.
std::string_view kindWord(InputKind kind);
std::string_view kindWordPlural(InputKind kind);

class InputElement {
public:
    enum class Case { text, texts, image, images, positionedImage, positionedImages, video, videos, audio, audios };

    static InputElement text(TextConstraints constraints = TextConstraints::none());
    static InputElement texts(CountRange range, TextConstraints constraints = TextConstraints::none());
    static InputElement image(ImageConstraints constraints = ImageConstraints::none());
    static InputElement images(CountRange range, ImageConstraints constraints = ImageConstraints::none());
    static InputElement positionedImage(double at, ImageConstraints constraints = ImageConstraints::none());
    static InputElement positionedImages(CountRange range, ImageConstraints constraints = ImageConstraints::none());
    static InputElement video(VideoConstraints constraints = VideoConstraints::none());
    static InputElement videos(CountRange range, VideoConstraints constraints = VideoConstraints::none());
    static InputElement audio(AudioConstraints constraints = AudioConstraints::none());
    static InputElement audios(CountRange range, AudioConstraints constraints = AudioConstraints::none());

    Case elementCase() const { return case_; }
    InputKind kind() const;
    bool isPlural() const;
    // The number of inputs the slot takes: 1...1 for a singular case, the range for a plural one.
    CountRange count() const;
    // The position of a positionedImage slot; nothing for the other cases.
    std::optional<double> at() const;

    // The constraint record of the slot's kind; null for the other kinds.
    const TextConstraints* textConstraints() const { return std::get_if<TextConstraints>(&constraints_); }
    const ImageConstraints* imageConstraints() const { return std::get_if<ImageConstraints>(&constraints_); }
    const VideoConstraints* videoConstraints() const { return std::get_if<VideoConstraints>(&constraints_); }
    const AudioConstraints* audioConstraints() const { return std::get_if<AudioConstraints>(&constraints_); }

    // A one-key object named after the case (record_fields.hpp).
    friend nlohmann::ordered_json jsonForm(const InputElement& element);
    [[nodiscard]] static std::expected<InputElement, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);

    friend bool operator==(const InputElement& a, const InputElement& b);

private:
    using Constraints = std::variant<TextConstraints, ImageConstraints, VideoConstraints, AudioConstraints>;
    InputElement(Case elementCase, CountRange range, double at, Constraints constraints)
        : case_(elementCase), range_(range), at_(at), constraints_(std::move(constraints)) {}

    Case case_;
    CountRange range_;  // plural cases only
    double at_ = 0;     // positionedImage only
    Constraints constraints_;
};

struct InputRequirements {
    CountRange textRange;
    CountRange imageRange;
    CountRange positionedImageRange;
    CountRange videoRange;
    CountRange audioRange;

    // Per kind, the sums of the elements' lower and upper counts. Sums beyond the 64-bit range
    // stop at its ends, which changes no answer: no bundle holds that many inputs.
    static InputRequirements fromElements(const std::vector<InputElement>& elements);

    const CountRange& range(InputKind kind) const;

    // "1 text, 1-4 images"; kinds whose upper bound is below 1 are left out; "no inputs" when none
    // is left.
    std::string description() const;

    friend bool operator==(const InputRequirements&, const InputRequirements&) = default;
};

constexpr auto jsonFields(std::type_identity<InputRequirements>) {
    using Record = InputRequirements;
    using tamsel::platform::field;
    return std::tuple{field("textRange", &Record::textRange), field("imageRange", &Record::imageRange),
                      field("positionedImageRange", &Record::positionedImageRange),
                      field("videoRange", &Record::videoRange), field("audioRange", &Record::audioRange)};
}

// The number of inputs of a kind in a bundle; every item counts, whatever its content.
std::int64_t inputCount(const InputBundle& bundle, InputKind kind);

class InputConstraint {
public:
    // No elements: only a bundle without inputs matches.
    InputConstraint() : InputConstraint(std::vector<InputElement>{}) {}
    InputConstraint(std::vector<InputElement> elements);  // NOLINT: a literal list reads as one
    InputConstraint(std::initializer_list<InputElement> elements);

    const std::vector<InputElement>& elements() const { return elements_; }
    const InputRequirements& requirements() const { return requirements_; }

    // Whether every count of the bundle lies within the kind's range.
    bool matches(const InputBundle& bundle) const;

    friend bool operator==(const InputConstraint&, const InputConstraint&) = default;

    // As decoded, the requirements stay as stored.
    friend constexpr auto jsonFields(std::type_identity<InputConstraint>) {
        using tamsel::platform::field;
        return std::tuple{field("elements", &InputConstraint::elements_),
                          field("requirements", &InputConstraint::requirements_)};
    }

private:
    std::vector<InputElement> elements_;
    InputRequirements requirements_;
};

class InputConstraints {
public:
    InputConstraints() = default;
    // One combination per element list, in order.
    InputConstraints(std::vector<std::vector<InputElement>> alternatives);  // NOLINT
    InputConstraints(std::initializer_list<std::vector<InputElement>> alternatives);

    const std::vector<InputConstraint>& constraints() const { return constraints_; }

    // The first combination, in list order, that the bundle matches.
    std::optional<InputConstraint> firstMatch(const InputBundle& bundle) const;
    std::optional<InputConstraint> first(const InputBundle& bundle) const { return firstMatch(bundle); }
    bool matches(const InputBundle& bundle) const;

    // "no valid input combinations", one combination's description, or "(1) … or (2) …".
    std::string description() const;

    friend bool operator==(const InputConstraints&, const InputConstraints&) = default;

    friend constexpr auto jsonFields(std::type_identity<InputConstraints>) {
        return std::tuple{tamsel::platform::field("constraints", &InputConstraints::constraints_)};
    }

private:
    std::vector<InputConstraint> constraints_;
};

}  // namespace tolms
