#include "tolms/models/vidu_q3.hpp"

namespace tolms {

// What these models accept, produce and cost, and how each provider is called, is not described
// yet. Until it is, they accept no input combination (validation refuses every bundle), produce
// nothing, have no configuration or rate card on any provider and estimate no usage.

ViduQ3::ViduQ3()
    : CatalogueModel({.id = "vidu-q3",
                      .name = "Vidu Q3",
                      .version = "q3",
                      .modelIdentifier = "vidu-q3",
                      .aliases = {"vidu-q3", "viduq3", "vidu"},
                      .compatibleProviders = {ProviderType::wavespeed}}) {}

const InputConstraints& ViduQ3::inputConstraints() const {
    static const InputConstraints inputs;
    return inputs;
}

const OutputConstraints& ViduQ3::outputConstraints() const {
    static const OutputConstraints outputs;
    return outputs;
}

PriceUsage ViduQ3::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

}  // namespace tolms
