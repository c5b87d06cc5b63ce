#pragma once

// The kinds of generation a model supports, in words ("text-to-image", "image-to-video", …),
// derived on every read from what the model produces and what it accepts.

#include <span>
#include <string>
#include <vector>

#include "tolms/constraints/input_constraints.hpp"

namespace tolms {

// The kind of one output element of a model (text and texts are text, and so on).
enum class OutputKind { text, image, video, audio };

// From the kinds of all of the model's output elements (any order, repeats allowed) and its input
// combinations; sorted, without duplicates:
// - text output: "image-to-text" when some combination takes an image or images element, and
//   "text-to-text";
// - image output: "text-to-image" (inputs are not consulted);
// - video output: "video-to-video" when some combination takes a video, "image-to-video" when
//   some combination takes an image, "text-to-video" when some single combination takes a text
//   and neither an image nor a video;
// - audio output: nothing.
// Positioned images never count as images, and audio inputs play no part.
std::vector<std::string> supportedMethods(std::span<const OutputKind> outputKinds, const InputConstraints& inputs);

// The same list under its other name.
inline std::vector<std::string> capabilities(std::span<const OutputKind> outputKinds, const InputConstraints& inputs) {
    return supportedMethods(outputKinds, inputs);
}

// A model's default aliases: its id alone.
inline std::vector<std::string> defaultAliases(const std::string& id) {
    return {id};
}

}  // namespace tolms
