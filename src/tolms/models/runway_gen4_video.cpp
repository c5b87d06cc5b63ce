#include "tolms/models/runway_gen4_video.hpp"

namespace tolms {

// Still to be written: the accepted inputs and outputs (inputConstraints, outputConstraints), the
// usage estimate (estimatedUsage) and, in the header, each provider's request builder and rate
// card. Until then validation refuses every bundle, nothing is produced, the configurations name
// the remote models but build no requests, and no provider has a rate card.

Gen4Turbo::Gen4Turbo()
    : CatalogueModel({.id = "gen4-turbo",
                      .name = "Gen-4 Turbo",
                      .version = "4",
                      .modelIdentifier = "gen4_turbo",
                      .aliases = {"gen4-turbo", "gen4_turbo", "gen-4-turbo"},
                      .compatibleProviders = {ProviderType::runway}}) {}

const InputConstraints& Gen4Turbo::inputConstraints() const {
    static const InputConstraints inputs;
    return inputs;
}

const OutputConstraints& Gen4Turbo::outputConstraints() const {
    static const OutputConstraints outputs;
    return outputs;
}

PriceUsage Gen4Turbo::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

Gen4Aleph::Gen4Aleph()
    : CatalogueModel({.id = "gen4-aleph",
                      .name = "Gen-4 Aleph",
                      .version = "4",
                      .modelIdentifier = "gen4_aleph",
                      .aliases = {"gen4-aleph", "gen4_aleph", "gen-4-aleph"},
                      .compatibleProviders = {ProviderType::runway}}) {}

const InputConstraints& Gen4Aleph::inputConstraints() const {
    static const InputConstraints inputs;
    return inputs;
}

const OutputConstraints& Gen4Aleph::outputConstraints() const {
    static const OutputConstraints outputs;
    return outputs;
}

PriceUsage Gen4Aleph::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

}  // namespace tolms
