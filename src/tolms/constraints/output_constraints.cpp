#include "tolms/constraints/output_constraints.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "platform/try.hpp"
#include "tolms/constraints/record_fields.hpp"
#include "tolms/core/json_fields.hpp"

namespace tolms {

using tamsel::platform::JsonError;
using tamsel::platform::JsonValue;

// ---- per-kind limits ----

const TextOutputConstraints& TextOutputConstraints::none() {
    static const TextOutputConstraints value{};
    return value;
}

const ImageOutputConstraints& ImageOutputConstraints::none() {
    static const ImageOutputConstraints value{};
    return value;
}

const VideoOutputConstraints& VideoOutputConstraints::none() {
    static const VideoOutputConstraints value{};
    return value;
}

const AudioOutputConstraints& AudioOutputConstraints::none() {
    static const AudioOutputConstraints value{};
    return value;
}

// ---- resolution choice ----

namespace {

// A resolution reduced by its greatest common divisor, as AspectRatio reduces (a 0×0 entry stays
// 0×0 and so matches only a 0:0 request).
bool reducesTo(const Resolution& resolution, std::int64_t width, std::int64_t height) {
    const AspectRatio reduced(resolution.width, resolution.height);
    return reduced.width == width && reduced.height == height;
}

std::optional<Resolution> firstExact(const std::vector<Resolution>& list, std::int64_t width, std::int64_t height) {
    for (const Resolution& resolution : list) {
        if (reducesTo(resolution, width, height)) {
            return resolution;
        }
    }
    return std::nullopt;
}

template <class Predicate>
std::optional<Resolution> firstWhere(const std::vector<Resolution>& list, Predicate predicate) {
    for (const Resolution& resolution : list) {
        if (predicate(resolution)) {
            return resolution;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<Resolution> matchingResolution(std::int64_t width, std::int64_t height,
                                             const std::optional<std::vector<Resolution>>& resolutions) {
    if (!resolutions) {
        return std::nullopt;
    }
    const std::vector<Resolution>& list = *resolutions;
    if (auto exact = firstExact(list, width, height)) {
        return exact;
    }
    const double ratio = static_cast<double>(width) / static_cast<double>(height);
    if (ratio > 1) {
        return firstWhere(list, [](const Resolution& r) { return r.width > r.height; });
    }
    if (ratio < 1) {
        return firstWhere(list, [](const Resolution& r) { return r.width < r.height; });
    }
    if (auto square = firstWhere(list, [](const Resolution& r) { return r.width == r.height; })) {
        return square;
    }
    return list.empty() ? std::nullopt : std::optional<Resolution>(list.front());
}

std::optional<Resolution> VideoOutputConstraints::resolution(const AspectRatio& ratio) const {
    if (!resolutions) {
        return std::nullopt;
    }
    return firstExact(*resolutions, ratio.width, ratio.height);
}

std::optional<Resolution> VideoOutputConstraints::bestResolution(const AspectRatio& ratio) const {
    return matchingResolution(ratio.width, ratio.height, resolutions);
}

std::optional<Resolution> VideoOutputConstraints::defaultResolution() const {
    if (!resolutions || resolutions->empty()) {
        return std::nullopt;
    }
    return resolutions->front();
}

// ---- OutputElement ----

namespace {

struct CaseInfo {
    OutputElement::Case elementCase;
    std::string_view name;
    bool plural;
};

constexpr std::array<CaseInfo, 8> kCases{{
    {OutputElement::Case::text, "text", false},
    {OutputElement::Case::texts, "texts", true},
    {OutputElement::Case::image, "image", false},
    {OutputElement::Case::images, "images", true},
    {OutputElement::Case::video, "video", false},
    {OutputElement::Case::videos, "videos", true},
    {OutputElement::Case::audio, "audio", false},
    {OutputElement::Case::audios, "audios", true},
}};

const CaseInfo& infoOf(OutputElement::Case elementCase) {
    return kCases[static_cast<std::size_t>(elementCase)];
}

}  // namespace

OutputElement OutputElement::text(TextOutputConstraints c) {
    return {Case::text, {}, std::move(c)};
}
OutputElement OutputElement::texts(CountRange range, TextOutputConstraints c) {
    return {Case::texts, range, std::move(c)};
}
OutputElement OutputElement::image(ImageOutputConstraints c) {
    return {Case::image, {}, std::move(c)};
}
OutputElement OutputElement::images(CountRange range, ImageOutputConstraints c) {
    return {Case::images, range, std::move(c)};
}
OutputElement OutputElement::video(VideoOutputConstraints c) {
    return {Case::video, {}, std::move(c)};
}
OutputElement OutputElement::videos(CountRange range, VideoOutputConstraints c) {
    return {Case::videos, range, std::move(c)};
}
OutputElement OutputElement::audio(AudioOutputConstraints c) {
    return {Case::audio, {}, std::move(c)};
}
OutputElement OutputElement::audios(CountRange range, AudioOutputConstraints c) {
    return {Case::audios, range, std::move(c)};
}

bool OutputElement::isPlural() const {
    return infoOf(case_).plural;
}

std::optional<CountRange> OutputElement::count() const {
    return isPlural() ? std::optional<CountRange>(range_) : std::nullopt;
}

nlohmann::ordered_json jsonForm(const OutputElement& element) {
    return detail::elementJson(infoOf(element.case_).name,
                               detail::countedPayload(element.isPlural() ? &element.range_ : nullptr,
                                                      tamsel::platform::jsonValueOf(element.limits_)));
}

std::expected<OutputElement, JsonError> OutputElement::fromJson(const JsonValue& value) {
    const auto [found, payload] = TAMSEL_TRY(detail::readElementCase(value, kCases));
    const auto readElement = [&](auto singular, auto plural) {
        return detail::readCountedElement(found->plural, payload, singular, plural);
    };
    switch (found->elementCase) {
        case Case::text:
        case Case::texts:
            return readElement(&text, &texts);
        case Case::image:
        case Case::images:
            return readElement(&image, &images);
        case Case::video:
        case Case::videos:
            return readElement(&video, &videos);
        case Case::audio:
        case Case::audios:
            return readElement(&audio, &audios);
    }
    return std::unexpected(value.invalid("Invalid number of keys found, expected one."));
}

// ---- OutputConstraint(s) ----

OutputConstraints::OutputConstraints(std::vector<std::vector<OutputElement>> alternatives) {
    constraints.reserve(alternatives.size());
    for (auto& elements : alternatives) {
        constraints.emplace_back(std::move(elements));
    }
}

OutputConstraints::OutputConstraints(std::initializer_list<std::vector<OutputElement>> alternatives)
    : OutputConstraints(std::vector<std::vector<OutputElement>>(alternatives)) {}

std::vector<const OutputElement*> OutputConstraints::allElements() const {
    std::vector<const OutputElement*> elements;
    for (const OutputConstraint& constraint : constraints) {
        for (const OutputElement& element : constraint.elements) {
            elements.push_back(&element);
        }
    }
    return elements;
}

namespace {

template <class Test>
bool anyElement(const OutputConstraints& constraints, Test test) {
    for (const OutputElement* element : constraints.allElements()) {
        if (test(*element)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool OutputConstraints::canOutputText() const {
    return anyElement(*this, [](const OutputElement& e) { return e.isText(); });
}
bool OutputConstraints::canOutputImage() const {
    return anyElement(*this, [](const OutputElement& e) { return e.isImage(); });
}
bool OutputConstraints::canOutputVideo() const {
    return anyElement(*this, [](const OutputElement& e) { return e.isVideo(); });
}
bool OutputConstraints::canOutputAudio() const {
    return anyElement(*this, [](const OutputElement& e) { return e.isAudio(); });
}

}  // namespace tolms
