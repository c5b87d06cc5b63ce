#include "tolms/models/nano_banana.hpp"

namespace tolms {

// What these models accept, produce and cost, and how each provider is called, is not described
// yet. Until it is, they accept no input combination (validation refuses every bundle), produce
// nothing, have no configuration or rate card on any provider and estimate no usage.

namespace {

// One store for both models: they accept the same inputs.
const InputConstraints& nanoBananaInputs() {
    static const InputConstraints inputs;
    return inputs;
}

}  // namespace

NanoBanana::NanoBanana()
    : CatalogueModel({.id = "nano-banana",
                      .name = "Nano Banana",
                      .version = "2.5",
                      .modelIdentifier = "gemini-2.5-flash-image",
                      .aliases = {"nano-banana", "nanobanana", "gemini-2.5-flash-image"},
                      .compatibleProviders = {ProviderType::gemini, ProviderType::vertex, ProviderType::wavespeed}}) {}

const InputConstraints& NanoBanana::inputConstraints() const {
    return nanoBananaInputs();
}

const OutputConstraints& NanoBanana::outputConstraints() const {
    static const OutputConstraints outputs;
    return outputs;
}

PriceUsage NanoBanana::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

NanoBananaPro::NanoBananaPro()
    : CatalogueModel({.id = "nano-banana-pro",
                      .name = "Nano Banana Pro",
                      .version = "3.0",
                      .modelIdentifier = "gemini-3-pro-image",
                      .aliases = {"nano-banana-pro", "nanobanana-pro", "nano-pro", "gemini-3-pro-image"},
                      .compatibleProviders = {ProviderType::gemini, ProviderType::vertex, ProviderType::wavespeed}}) {}

const InputConstraints& NanoBananaPro::inputConstraints() const {
    return nanoBananaInputs();
}

const OutputConstraints& NanoBananaPro::outputConstraints() const {
    static const OutputConstraints outputs;
    return outputs;
}

PriceUsage NanoBananaPro::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

}  // namespace tolms
