#include "tolms/models/wan2_6.hpp"

namespace tolms {

// Still to be written: the accepted inputs and outputs (inputConstraints, outputConstraints), the
// usage estimate (estimatedUsage) and, in the header, each provider's request builder and rate
// card. Until then validation refuses every bundle, nothing is produced, the configurations name
// the remote models but build no requests, and no provider has a rate card.

Wan2_6::Wan2_6()
    : CatalogueModel({.id = "wan-2.6",
                      .name = "Wan 2.6",
                      .version = "2.6",
                      .modelIdentifier = "wan-2.6",
                      .aliases = {"wan-2.6", "wan2.6", "wan-v2.6", "wan2"},
                      .compatibleProviders = {ProviderType::wavespeed, ProviderType::freepik}}) {}

const InputConstraints& Wan2_6::inputConstraints() const {
    static const InputConstraints inputs;
    return inputs;
}

const OutputConstraints& Wan2_6::outputConstraints() const {
    static const OutputConstraints outputs;
    return outputs;
}

PriceUsage Wan2_6::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

}  // namespace tolms
