#include "tolms/models/nano_banana.hpp"

namespace tolms {

// Still to be written: the accepted inputs and outputs (inputConstraints, outputConstraints), the
// usage estimate (estimatedUsage) and, in the header, each provider's request builder and rate
// card. Until then validation refuses every bundle, nothing is produced, the configurations name
// the remote models but build no requests, and no provider has a rate card.

namespace {

// One store for both models: they accept the same inputs.
const InputConstraints& nanoBananaInputs() {
    static const InputConstraints inputs;
    return inputs;
}

// And one for what they produce.
const OutputConstraints& nanoBananaOutputs() {
    static const OutputConstraints outputs;
    return outputs;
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
    return nanoBananaOutputs();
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
    return nanoBananaOutputs();
}

PriceUsage NanoBananaPro::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

}  // namespace tolms
