#include "tolms/models/kling3_0.hpp"

namespace tolms {

// Still to be written: the accepted inputs and outputs (inputConstraints, outputConstraints), the
// usage estimate (estimatedUsage) and, in the header, each provider's request builder and rate
// card. Until then validation refuses every bundle, nothing is produced, the configurations name
// the remote models but build no requests, and no provider has a rate card.

namespace {

// One store for both models: they accept the same inputs.
const InputConstraints& klingInputs() {
    static const InputConstraints inputs;
    return inputs;
}

// And one for what they produce.
const OutputConstraints& klingOutputs() {
    static const OutputConstraints outputs;
    return outputs;
}

}  // namespace

Kling3_0::Kling3_0()
    : CatalogueModel({.id = "kling-3.0",
                      .name = "Kling 3.0",
                      .version = "3.0",
                      .modelIdentifier = "kling-3.0",
                      .aliases = {"kling-3.0", "kling3.0", "kling-v3.0", "kling3"},
                      .compatibleProviders = {ProviderType::wavespeed, ProviderType::freepik}}) {}

const InputConstraints& Kling3_0::inputConstraints() const {
    return klingInputs();
}

const OutputConstraints& Kling3_0::outputConstraints() const {
    return klingOutputs();
}

PriceUsage Kling3_0::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

Kling3_0Pro::Kling3_0Pro()
    : CatalogueModel({.id = "kling-3.0-pro",
                      .name = "Kling 3.0 Pro",
                      .version = "3.0",
                      .modelIdentifier = "kling-3.0-pro",
                      .aliases = {"kling-3.0-pro", "kling3.0-pro", "kling-v3.0-pro", "kling3-pro"},
                      .compatibleProviders = {ProviderType::wavespeed, ProviderType::freepik}}) {}

const InputConstraints& Kling3_0Pro::inputConstraints() const {
    return klingInputs();
}

const OutputConstraints& Kling3_0Pro::outputConstraints() const {
    return klingOutputs();
}

PriceUsage Kling3_0Pro::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

}  // namespace tolms
