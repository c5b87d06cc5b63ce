#include "tolms/models/veo3_1.hpp"

namespace tolms::Tolms {

// Still to be written: the accepted inputs and outputs (inputConstraints, outputConstraints), the
// usage estimate (estimatedUsage) and, in the header, each provider's request builder and rate
// card. Until then validation refuses every bundle, nothing is produced, the configurations name
// the remote models but build no requests, and no provider has a rate card.

namespace {

// One store for both models: they accept the same inputs.
const InputConstraints& veoInputs() {
    static const InputConstraints inputs;
    return inputs;
}

// And one for what they produce.
const OutputConstraints& veoOutputs() {
    static const OutputConstraints outputs;
    return outputs;
}

}  // namespace

Veo3_1::Veo3_1()
    : CatalogueModel({.id = "veo-3.1",
                      .name = "Veo 3.1",
                      .version = "3.1",
                      .modelIdentifier = "veo-3.1",
                      .aliases = {"veo-3.1", "veo3.1"},
                      .compatibleProviders = {ProviderType::gemini, ProviderType::vertex, ProviderType::wavespeed}}) {}

const InputConstraints& Veo3_1::inputConstraints() const {
    return veoInputs();
}

const OutputConstraints& Veo3_1::outputConstraints() const {
    return veoOutputs();
}

PriceUsage Veo3_1::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

Veo3_1Fast::Veo3_1Fast()
    : CatalogueModel({.id = "veo-3.1-fast",
                      .name = "Veo 3.1 Fast",
                      .version = "3.1",
                      .modelIdentifier = "veo-3.1-fast",
                      .aliases = {"veo-3.1-fast", "veo3.1-fast", "veo-fast", "fast"},
                      .compatibleProviders = {ProviderType::gemini, ProviderType::vertex, ProviderType::wavespeed}}) {}

const InputConstraints& Veo3_1Fast::inputConstraints() const {
    return veoInputs();
}

const OutputConstraints& Veo3_1Fast::outputConstraints() const {
    return veoOutputs();
}

PriceUsage Veo3_1Fast::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

}  // namespace tolms::Tolms
