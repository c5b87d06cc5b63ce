#include "tolms/models/runway_gen4_image.hpp"

namespace tolms {

// Still to be written: the accepted inputs and outputs (inputConstraints, outputConstraints), the
// usage estimate (estimatedUsage) and, in the header, each provider's request builder and rate
// card. Until then validation refuses every bundle, nothing is produced, the configurations name
// the remote models but build no requests, and no provider has a rate card.

namespace {

// One store for what both models produce; each accepts inputs of its own.
const OutputConstraints& gen4ImageOutputs() {
    static const OutputConstraints outputs;
    return outputs;
}

}  // namespace

Gen4Image::Gen4Image()
    : CatalogueModel({.id = "gen4-image",
                      .name = "Gen-4 Image",
                      .version = "4",
                      .modelIdentifier = "gen4_image",
                      .aliases = {"gen4-image", "gen4_image", "gen-4-image"},
                      .compatibleProviders = {ProviderType::runway}}) {}

const InputConstraints& Gen4Image::inputConstraints() const {
    static const InputConstraints inputs;
    return inputs;
}

const OutputConstraints& Gen4Image::outputConstraints() const {
    return gen4ImageOutputs();
}

PriceUsage Gen4Image::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

Gen4ImageTurbo::Gen4ImageTurbo()
    : CatalogueModel({.id = "gen4-image-turbo",
                      .name = "Gen-4 Image Turbo",
                      .version = "4",
                      .modelIdentifier = "gen4_image_turbo",
                      .aliases = {"gen4-image-turbo", "gen4_image_turbo", "gen-4-image-turbo"},
                      .compatibleProviders = {ProviderType::runway}}) {}

const InputConstraints& Gen4ImageTurbo::inputConstraints() const {
    static const InputConstraints inputs;
    return inputs;
}

const OutputConstraints& Gen4ImageTurbo::outputConstraints() const {
    return gen4ImageOutputs();
}

PriceUsage Gen4ImageTurbo::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

}  // namespace tolms
