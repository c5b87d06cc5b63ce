#include "tolms/models/seedream.hpp"

namespace tolms {

// What these models accept, produce and cost, and how each provider is called, is not described
// yet. Until it is, they accept no input combination (validation refuses every bundle), produce
// nothing, have no configuration or rate card on any provider and estimate no usage.

Seedream::Seedream()
    : CatalogueModel({.id = "seedream",
                      .name = "Seedream v4.5",
                      .version = "4.5",
                      .modelIdentifier = "seedream-v4-5",
                      .aliases = {"seedream", "seedream-v4-5"},
                      .compatibleProviders = {ProviderType::freepik, ProviderType::wavespeed}}) {}

const InputConstraints& Seedream::inputConstraints() const {
    static const InputConstraints inputs;
    return inputs;
}

const OutputConstraints& Seedream::outputConstraints() const {
    static const OutputConstraints outputs;
    return outputs;
}

PriceUsage Seedream::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

}  // namespace tolms
