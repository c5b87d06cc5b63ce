#include "tolms/models/flux_kontext_pro.hpp"

namespace tolms {

// Still to be written: the accepted inputs and outputs (inputConstraints, outputConstraints), the
// usage estimate (estimatedUsage) and, in the header, each provider's request builder and rate
// card. Until then validation refuses every bundle, nothing is produced, the configurations name
// the remote models but build no requests, and no provider has a rate card.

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
