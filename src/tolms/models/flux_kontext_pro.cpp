#include "tolms/models/flux_kontext_pro.hpp"

namespace tolms {

// What these models accept, produce and cost, and how each provider is called, is not described
// yet. Until it is, they accept no input combination (validation refuses every bundle), produce
// nothing, have no configuration or rate card on any provider and estimate no usage.

FluxKontextPro::FluxKontextPro()
    : CatalogueModel({.id = "flux-kontext-pro",
                      .name = "Flux Kontext Pro",
                      .version = "1",
                      .modelIdentifier = "flux-kontext-pro",
                      .aliases = {"flux-kontext-pro"},
                      .compatibleProviders = {ProviderType::freepik, ProviderType::wavespeed}}) {}

const InputConstraints& FluxKontextPro::inputConstraints() const {
    static const InputConstraints inputs;
    return inputs;
}

const OutputConstraints& FluxKontextPro::outputConstraints() const {
    static const OutputConstraints outputs;
    return outputs;
}

PriceUsage FluxKontextPro::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

}  // namespace tolms
