#include "tolms/models/wan2_6.hpp"

namespace tolms {

// What these models accept, produce and cost, and how each provider is called, is not described
// yet. Until it is, they accept no input combination (validation refuses every bundle), produce
// nothing, have no configuration or rate card on any provider and estimate no usage.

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
