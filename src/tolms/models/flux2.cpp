#include "tolms/models/flux2.hpp"

namespace tolms {

// Still to be written: the accepted inputs and outputs (inputConstraints, outputConstraints), the
// usage estimate (estimatedUsage) and, in the header, each provider's request builder and rate
// card. Until then validation refuses every bundle, nothing is produced, the configurations name
// the remote models but build no requests, and no provider has a rate card.

Flux2Pro::Flux2Pro()
    : CatalogueModel({.id = "flux-2-pro",
                      .name = "Flux 2 Pro",
                      .version = "2",
                      .modelIdentifier = "flux-2-pro",
                      .aliases = {"flux-2-pro"},
                      .compatibleProviders = {ProviderType::freepik, ProviderType::wavespeed}}) {}

const InputConstraints& Flux2Pro::inputConstraints() const {
    static const InputConstraints inputs;
    return inputs;
}

const OutputConstraints& Flux2Pro::outputConstraints() const {
    static const OutputConstraints outputs;
    return outputs;
}

PriceUsage Flux2Pro::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

Flux2Turbo::Flux2Turbo()
    : CatalogueModel({.id = "flux-2-turbo",
                      .name = "Flux 2 Turbo",
                      .version = "2",
                      .modelIdentifier = "flux-2-turbo",
                      .aliases = {"flux-2-turbo"},
                      .compatibleProviders = {ProviderType::freepik, ProviderType::wavespeed}}) {}

const InputConstraints& Flux2Turbo::inputConstraints() const {
    static const InputConstraints inputs;
    return inputs;
}

const OutputConstraints& Flux2Turbo::outputConstraints() const {
    static const OutputConstraints outputs;
    return outputs;
}

PriceUsage Flux2Turbo::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

Flux2Klein::Flux2Klein()
    : CatalogueModel({.id = "flux-2-klein",
                      .name = "Flux 2 Klein",
                      .version = "2",
                      .modelIdentifier = "flux-2-klein",
                      .aliases = {"flux-2-klein"},
                      .compatibleProviders = {ProviderType::freepik, ProviderType::wavespeed}}) {}

const InputConstraints& Flux2Klein::inputConstraints() const {
    static const InputConstraints inputs;
    return inputs;
}

const OutputConstraints& Flux2Klein::outputConstraints() const {
    static const OutputConstraints outputs;
    return outputs;
}

PriceUsage Flux2Klein::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

}  // namespace tolms
