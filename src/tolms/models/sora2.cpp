#include "tolms/models/sora2.hpp"

namespace tolms {

// What these models accept, produce and cost, and how each provider is called, is not described
// yet. Until it is, they accept no input combination (validation refuses every bundle), produce
// nothing, have no configuration or rate card on any provider and estimate no usage.

Sora2::Sora2()
    : CatalogueModel({.id = "sora-2",
                      .name = "Sora 2",
                      .version = "2.0",
                      .modelIdentifier = "sora-2",
                      .aliases = {"sora-2", "sora2"},
                      .compatibleProviders = {ProviderType::openai}}) {}

const InputConstraints& Sora2::inputConstraints() const {
    static const InputConstraints inputs;
    return inputs;
}

const OutputConstraints& Sora2::outputConstraints() const {
    static const OutputConstraints outputs;
    return outputs;
}

PriceUsage Sora2::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

Sora2Pro::Sora2Pro()
    : CatalogueModel({.id = "sora-2-pro",
                      .name = "Sora 2 Pro",
                      .version = "2.0",
                      .modelIdentifier = "sora-2-pro",
                      .aliases = {"sora-2-pro", "sora2-pro", "sora-pro"},
                      .compatibleProviders = {ProviderType::openai}}) {}

const InputConstraints& Sora2Pro::inputConstraints() const {
    static const InputConstraints inputs;
    return inputs;
}

const OutputConstraints& Sora2Pro::outputConstraints() const {
    static const OutputConstraints outputs;
    return outputs;
}

PriceUsage Sora2Pro::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

}  // namespace tolms
