#include "tolms/models/seedance1_5_pro.hpp"

namespace tolms {

// What these models accept, produce and cost, and how each provider is called, is not described
// yet. Until it is, they accept no input combination (validation refuses every bundle), produce
// nothing, have no configuration or rate card on any provider and estimate no usage.

Seedance1_5Pro::Seedance1_5Pro()
    : CatalogueModel({.id = "seedance-1.5-pro",
                      .name = "Seedance 1.5 Pro",
                      .version = "1.5",
                      .modelIdentifier = "seedance-1.5-pro",
                      .aliases = {"seedance-1.5-pro", "seedance1.5pro", "seedance-1.5", "seedance"},
                      .compatibleProviders = {ProviderType::wavespeed, ProviderType::freepik}}) {}

const InputConstraints& Seedance1_5Pro::inputConstraints() const {
    static const InputConstraints inputs;
    return inputs;
}

const OutputConstraints& Seedance1_5Pro::outputConstraints() const {
    static const OutputConstraints outputs;
    return outputs;
}

PriceUsage Seedance1_5Pro::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

}  // namespace tolms
