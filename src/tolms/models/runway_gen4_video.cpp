#include "tolms/models/runway_gen4_video.hpp"

namespace tolms {

// What these models accept, produce and cost, and how each provider is called, is not described
// yet. Until it is, they accept no input combination (validation refuses every bundle), produce
// nothing, have no configuration or rate card on any provider and estimate no usage.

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
