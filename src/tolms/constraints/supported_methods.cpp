#include "tolms/constraints/supported_methods.hpp"

#include <algorithm>
#include <set>

namespace tolms {

namespace {

bool has(const InputConstraint& constraint, InputElement::Case single, InputElement::Case plural) {
    return std::ranges::any_of(constraint.elements(), [&](const InputElement& element) {
        return element.elementCase() == single || element.elementCase() == plural;
    });
}

bool hasImage(const InputConstraint& c) {
    return has(c, InputElement::Case::image, InputElement::Case::images);
}
bool hasVideo(const InputConstraint& c) {
    return has(c, InputElement::Case::video, InputElement::Case::videos);
}
bool hasText(const InputConstraint& c) {
    return has(c, InputElement::Case::text, InputElement::Case::texts);
}

}  // namespace

std::vector<std::string> supportedMethods(std::span<const OutputKind> outputKinds, const InputConstraints& inputs) {
    const auto& combinations = inputs.constraints();
    const bool anyImage = std::ranges::any_of(combinations, hasImage);
    const bool anyVideo = std::ranges::any_of(combinations, hasVideo);
    const bool anyTextOnly = std::ranges::any_of(
        combinations, [](const InputConstraint& c) { return hasText(c) && !hasImage(c) && !hasVideo(c); });

    std::set<std::string> names;
    for (OutputKind kind : outputKinds) {
        switch (kind) {
            case OutputKind::text:
                if (anyImage) {
                    names.insert("image-to-text");
                }
                names.insert("text-to-text");
                break;
            case OutputKind::image:
                names.insert("text-to-image");
                break;
            case OutputKind::video:
                if (anyVideo) {
                    names.insert("video-to-video");
                }
                if (anyImage) {
                    names.insert("image-to-video");
                }
                if (anyTextOnly) {
                    names.insert("text-to-video");
                }
                break;
            case OutputKind::audio:
                break;
        }
    }
    return {names.begin(), names.end()};
}

}  // namespace tolms
