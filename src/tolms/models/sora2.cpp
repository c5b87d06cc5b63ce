#include "tolms/models/sora2.hpp"

namespace tolms {

// Still to be written: the accepted inputs and outputs (inputConstraints, outputConstraints), the
// usage estimate (estimatedUsage) and, in the header, each provider's request builder and rate
// card. Until then validation refuses every bundle, nothing is produced, the configurations name
// the remote models but build no requests, and no provider has a rate card.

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

// The same inputs as Sora 2: a copy of its list, taken when first needed.
const InputConstraints& Sora2Pro::inputConstraints() const {
    static const InputConstraints inputs = Sora2().inputConstraints();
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
