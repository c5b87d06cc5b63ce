#include "tolms/models/veo3_1.hpp"

namespace tolms::Tolms {

// What these models accept, produce and cost, and how each provider is called, is not described
// yet. Until it is, they accept no input combination (validation refuses every bundle), produce
// nothing, have no configuration or rate card on any provider and estimate no usage.

namespace {

// One store for both models: they accept the same inputs.
const InputConstraints& veoInputs() {
    static const InputConstraints inputs;
    return inputs;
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
    static const OutputConstraints outputs;
    return outputs;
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
    static const OutputConstraints outputs;
    return outputs;
}

PriceUsage Veo3_1Fast::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

}  // namespace tolms::Tolms
