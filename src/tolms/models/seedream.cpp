#include "tolms/models/seedream.hpp"

namespace tolms {

// Still to be written: the accepted inputs and outputs (inputConstraints, outputConstraints), the
// usage estimate (estimatedUsage) and, in the header, each provider's request builder and rate
// card. Until then validation refuses every bundle, nothing is produced, the configurations name
// the remote models but build no requests, and no provider has a rate card.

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
