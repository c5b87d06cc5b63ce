#include "tolms/models/seedance1_5_pro.hpp"

namespace tolms {

// Still to be written: the accepted inputs and outputs (inputConstraints, outputConstraints), the
// usage estimate (estimatedUsage) and, in the header, each provider's request builder and rate
// card. Until then validation refuses every bundle, nothing is produced, the configurations name
// the remote models but build no requests, and no provider has a rate card.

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
