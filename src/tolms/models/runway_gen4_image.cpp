#include "tolms/models/runway_gen4_image.hpp"

namespace tolms {

// What these models accept, produce and cost, and how each provider is called, is not described
// yet. Until it is, they accept no input combination (validation refuses every bundle), produce
// nothing, have no configuration or rate card on any provider and estimate no usage.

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
    static const OutputConstraints outputs;
    return outputs;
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
    static const OutputConstraints outputs;
    return outputs;
}

PriceUsage Gen4ImageTurbo::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

}  // namespace tolms
