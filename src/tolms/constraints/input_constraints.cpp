/*
 * Turns lists of input slots into count ranges per kind, decides from those ranges whether a
 * bundle fits, and converts slots to and from JSON. Building an InputConstraint sums its elements
 * through InputRequirements::fromElements(), and matching then looks only at the stored ranges,
 * not at the content of the inputs. InputConstraints tries such combinations in list order. One
 * table, kCases, gives reading, writing and counting the same view of each InputElement case. Enum
 * values serve as array indices, so the order of enums and tables must agree.
 */
#include "tolms/constraints/input_constraints.hpp"

#include <array>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/try.hpp"
#include "tolms/constraints/record_fields.hpp"
#include "tolms/core/json_fields.hpp"

namespace tolms {

using tamsel::platform::JsonError;
using tamsel::platform::JsonValue;

namespace {

// This order is also the order of the phrases in description(). matches() walks the same list, so
// a kind left out would go unchecked there.
constexpr std::array<InputKind, 5> kAllKinds = {InputKind::text, InputKind::image, InputKind::positionedImage,
                                                InputKind::video, InputKind::audio};

struct CaseInfo {
    InputElement::Case elementCase;
    const char* name;
    InputKind kind;
    bool plural;
};

// infoOf() indexes this table by enum value, so the rows must follow the declaration order of
// InputElement::Case: Case::images has value 3 and must find the fourth row. The names are the
// JSON keys for both directions, so changing one changes the stored format.
constexpr std::array<CaseInfo, 10> kCases = {{
    {InputElement::Case::text, "text", InputKind::text, false},
    {InputElement::Case::texts, "texts", InputKind::text, true},
    {InputElement::Case::image, "image", InputKind::image, false},
    {InputElement::Case::images, "images", InputKind::image, true},
    {InputElement::Case::positionedImage, "positionedImage", InputKind::positionedImage, false},
    {InputElement::Case::positionedImages, "positionedImages", InputKind::positionedImage, true},
    {InputElement::Case::video, "video", InputKind::video, false},
    {InputElement::Case::videos, "videos", InputKind::video, true},
    {InputElement::Case::audio, "audio", InputKind::audio, false},
    {InputElement::Case::audios, "audios", InputKind::audio, true},
}};

const CaseInfo& infoOf(InputElement::Case elementCase) {
    return kCases[static_cast<std::size_t>(elementCase)];
}

JsonError invalid(const JsonValue& at, std::string reason) {
    return at.invalid(std::move(reason));
}

}  // namespace

// ---- CountRange ----

std::expected<CountRange, JsonError> CountRange::fromJson(const JsonValue& value) {
    const auto elements = TAMSEL_TRY(value.array());
    if (elements.size() < 2) {
        return std::unexpected(invalid(value, "a count range needs a lower and an upper bound"));
    }
    const std::int64_t lower = TAMSEL_TRY(elements[0].int64());
    const std::int64_t upper = TAMSEL_TRY(elements[1].int64());
    // Tested before construction because the CountRange constructor throws for such bounds, while
    // bad JSON is reported as a JsonError. Equal bounds pass: [2, 2] means exactly two.
    if (lower > upper) {
        return std::unexpected(invalid(value, "count range with its lower bound above its upper bound"));
    }
    return CountRange(lower, upper);
}

// ---- kinds ----

std::string_view kindWord(InputKind kind) {
    switch (kind) {
        case InputKind::text:
            return "text";
        case InputKind::image:
            return "image";
        case InputKind::positionedImage:
            return "positioned image";
        case InputKind::video:
            return "video";
        case InputKind::audio:
            return "audio";
    }
    return "input";
}

std::string_view kindWordPlural(InputKind kind) {
    switch (kind) {
        case InputKind::text:
            return "texts";
        case InputKind::image:
            return "images";
        case InputKind::positionedImage:
            return "positioned images";
        case InputKind::video:
            return "videos";
        case InputKind::audio:
            return "audios";
    }
    return "inputs";
}

// Images and positioned images come from separate lists, so an entry in one does not help to fill
// the other's range.
std::int64_t inputCount(const InputBundle& bundle, InputKind kind) {
    switch (kind) {
        case InputKind::text:
            return static_cast<std::int64_t>(bundle.texts.size());
        case InputKind::image:
            return static_cast<std::int64_t>(bundle.images.size());
        case InputKind::positionedImage:
            return static_cast<std::int64_t>(bundle.positionedImages.size());
        case InputKind::video:
            return static_cast<std::int64_t>(bundle.videos.size());
        case InputKind::audio:
            return static_cast<std::int64_t>(bundle.audios.size());
    }
    return 0;
}

// ---- InputElement ----

InputElement InputElement::text(TextConstraints c) {
    // Each factory pairs its case with the record type of its kind. The private constructor does
    // not check the pairing, so a new factory must keep it. Singular cases leave the range at a
    // filler 0...0, which count() does not read.
    return {Case::text, {}, 0, std::move(c)};
}
InputElement InputElement::texts(CountRange r, TextConstraints c) {
    return {Case::texts, r, 0, std::move(c)};
}
InputElement InputElement::image(ImageConstraints c) {
    return {Case::image, {}, 0, std::move(c)};
}
InputElement InputElement::images(CountRange r, ImageConstraints c) {
    return {Case::images, r, 0, std::move(c)};
}
InputElement InputElement::positionedImage(double at, ImageConstraints c) {
    return {Case::positionedImage, {}, at, std::move(c)};
}
InputElement InputElement::positionedImages(CountRange r, ImageConstraints c) {
    return {Case::positionedImages, r, 0, std::move(c)};
}
InputElement InputElement::video(VideoConstraints c) {
    return {Case::video, {}, 0, std::move(c)};
}
InputElement InputElement::videos(CountRange r, VideoConstraints c) {
    return {Case::videos, r, 0, std::move(c)};
}
InputElement InputElement::audio(AudioConstraints c) {
    return {Case::audio, {}, 0, std::move(c)};
}
InputElement InputElement::audios(CountRange r, AudioConstraints c) {
    return {Case::audios, r, 0, std::move(c)};
}

InputKind InputElement::kind() const {
    return infoOf(case_).kind;
}

bool InputElement::isPlural() const {
    return infoOf(case_).plural;
}

CountRange InputElement::count() const {
    return isPlural() ? range_ : CountRange(1, 1);
}

std::optional<double> InputElement::at() const {
    if (case_ == Case::positionedImage) {
        return at_;
    }
    return std::nullopt;
}

// Compares only the fields that mean something for the case, so filler ranges and positions do not
// affect the result. Positions must be exactly equal, without a tolerance.
bool operator==(const InputElement& a, const InputElement& b) {
    if (a.case_ != b.case_ || a.constraints_ != b.constraints_) {
        return false;
    }
    if (a.isPlural()) {
        return a.range_ == b.range_;
    }
    return a.case_ != InputElement::Case::positionedImage || a.at_ == b.at_;
}

nlohmann::ordered_json jsonForm(const InputElement& element) {
    nlohmann::ordered_json record = tamsel::platform::jsonValueOf(element.constraints_);
    const std::string_view name = infoOf(element.case_).name;
    // Built by hand because this payload carries a position where the plural cases carry a range.
    // The ordered object keeps "at" before "_1".
    if (element.case_ == InputElement::Case::positionedImage) {
        nlohmann::ordered_json payload = nlohmann::ordered_json::object();
        payload["at"] = element.at_;
        payload["_1"] = std::move(record);
        return detail::elementJson(name, std::move(payload));
    }
    // Singular slots pass a null range, so the filler 0...0 in range_ does not reach the output.
    return detail::elementJson(
        name, detail::countedPayload(element.isPlural() ? &element.range_ : nullptr, std::move(record)));
}

std::expected<InputElement, JsonError> InputElement::fromJson(const JsonValue& value) {
    const auto [found, payload] = TAMSEL_TRY(detail::readElementCase(value, kCases));
    const auto readElement = [&](auto singular, auto plural) {
        return detail::readCountedElement(found->plural, payload, singular, plural);
    };
    switch (found->kind) {
        case InputKind::text:
            return readElement(&text, &texts);
        case InputKind::image:
            return readElement(&image, &images);
        case InputKind::video:
            return readElement(&video, &videos);
        case InputKind::audio:
            return readElement(&audio, &audios);
        case InputKind::positionedImage:
            if (found->plural) {
                // The case is known to be plural here, so &image only fills the singular argument.
                // &positionedImage would not fit there, since it takes a position before the
                // record.
                return readElement(&image, &positionedImages);
            } else {
                const double at = TAMSEL_TRY(payload.required<double>("at"));
                auto record = TAMSEL_TRY(readMember<ImageConstraints>(payload, "_1"));
                return positionedImage(at, std::move(record));
            }
    }
    return std::unexpected(value.invalid("unknown input element"));
}

// ---- InputRequirements ----

InputRequirements InputRequirements::fromElements(const std::vector<InputElement>& elements) {
    // Indexed by the value of InputKind, so the size must grow with that enum. A kind without
    // elements stays at 0...0 and so accepts no inputs. For image() followed by images(1...4), the
    // image sums are 1 + 1 and 1 + 4, giving 2...5.
    std::array<std::int64_t, 5> lower{};
    std::array<std::int64_t, 5> upper{};
    for (const InputElement& element : elements) {
        const auto k = static_cast<std::size_t>(element.kind());
        const CountRange count = element.count();
        lower[k] = detail::saturatingAdd(lower[k], count.lower);
        upper[k] = detail::saturatingAdd(upper[k], count.upper);
    }
    // Saturation keeps lower <= upper: each sum only ever moves towards the same end.
    auto range = [&](InputKind kind) {
        const auto k = static_cast<std::size_t>(kind);
        // The CountRange constructor throws if lower exceeds upper, so the arguments are put in
        // order first.
        return CountRange(std::min(lower[k], upper[k]), upper[k]);
    };
    // The struct is filled by position and its fields share one type, so a swapped pair would
    // still compile and exchange two kinds. Keep the order of the field declarations.
    return {range(InputKind::text), range(InputKind::image), range(InputKind::positionedImage), range(InputKind::video),
            range(InputKind::audio)};
}

const CountRange& InputRequirements::range(InputKind kind) const {
    switch (kind) {
        case InputKind::text:
            return textRange;
        case InputKind::image:
            return imageRange;
        case InputKind::positionedImage:
            return positionedImageRange;
        case InputKind::video:
            return videoRange;
        case InputKind::audio:
            return audioRange;
    }
    return textRange;
}

std::string InputRequirements::description() const {
    std::vector<std::string> phrases;
    for (InputKind kind : kAllKinds) {
        const CountRange& r = range(kind);
        if (r.upper < 1) {
            continue;
        }
        // Two different bounds take the plural, even in "0-1 images". A fixed count takes the
        // singular only for 1: "1 image", but "2 images".
        if (r.lower != r.upper) {
            phrases.push_back(fmt::format("{}-{} {}", r.lower, r.upper, kindWordPlural(kind)));
        } else {
            phrases.push_back(fmt::format("{} {}", r.lower, r.lower == 1 ? kindWord(kind) : kindWordPlural(kind)));
        }
    }
    if (phrases.empty()) {
        return "no inputs";
    }
    return fmt::format("{}", fmt::join(phrases, ", "));
}

// ---- InputConstraint ----

InputConstraint::InputConstraint(std::vector<InputElement> elements)
    : elements_(std::move(elements)), requirements_(InputRequirements::fromElements(elements_)) {}

// Delegates so that the requirements are computed in one place. The constructor called there fills
// elements_ first and derives requirements_ from it, so the two members must stay declared in that
// order.
InputConstraint::InputConstraint(std::initializer_list<InputElement> elements)
    : InputConstraint(std::vector<InputElement>(elements)) {}

// Kinds that the elements do not mention are tested too: built from text() and image() alone, the
// constraint has an audio range of 0...0, and a single audio input fails the match.
bool InputConstraint::matches(const InputBundle& bundle) const {
    for (InputKind kind : kAllKinds) {
        if (!requirements_.range(kind).contains(inputCount(bundle, kind))) {
            return false;
        }
    }
    return true;
}

// ---- InputConstraints ----

InputConstraints::InputConstraints(std::vector<std::vector<InputElement>> alternatives) {
    constraints_.reserve(alternatives.size());
    for (auto& elements : alternatives) {
        constraints_.emplace_back(std::move(elements));
    }
}

InputConstraints::InputConstraints(std::initializer_list<std::vector<InputElement>> alternatives)
    : InputConstraints(std::vector<std::vector<InputElement>>(alternatives)) {}

// Where ranges overlap, the earlier entry wins: with text() before text() plus images(0...2), one
// text alone gives the first. The result is a copy, independent of this object's lifetime.
std::optional<InputConstraint> InputConstraints::firstMatch(const InputBundle& bundle) const {
    for (const InputConstraint& constraint : constraints_) {
        if (constraint.matches(bundle)) {
            return constraint;
        }
    }
    return std::nullopt;
}

bool InputConstraints::matches(const InputBundle& bundle) const {
    for (const InputConstraint& constraint : constraints_) {
        if (constraint.matches(bundle)) {
            return true;
        }
    }
    return false;
}

std::string InputConstraints::description() const {
    // An empty list accepts nothing. That differs from one combination without elements, which
    // accepts an empty bundle and is described as "no inputs".
    if (constraints_.empty()) {
        return "no valid input combinations";
    }
    if (constraints_.size() == 1) {
        return constraints_.front().requirements().description();
    }
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < constraints_.size(); ++i) {
        parts.push_back(fmt::format("({}) {}", i + 1, constraints_[i].requirements().description()));
    }
    return fmt::format("{}", fmt::join(parts, " or "));
}

}  // namespace tolms
