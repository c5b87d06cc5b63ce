#include "tolms/models/gemini2_5_flash.hpp"

namespace tolms::Tolms {

// What these models accept, produce and cost, and how each provider is called, is not described
// yet. Until it is, they accept no input combination (validation refuses every bundle), produce
// nothing, have no configuration or rate card on any provider and estimate no usage.

Gemini2_5Flash::Gemini2_5Flash()
    : CatalogueModel({.id = "gemini-2.5-flash",
                      .name = "Gemini 2.5 Flash",
                      .version = "2.5",
                      .modelIdentifier = "gemini-2.5-flash",
                      .aliases = {"gemini-2.5-flash", "gemini2.5flash", "gemini-2-5-flash"},
                      .compatibleProviders = {ProviderType::gemini, ProviderType::vertex}}) {}

const InputConstraints& Gemini2_5Flash::inputConstraints() const {
    static const InputConstraints inputs;
    return inputs;
}

const OutputConstraints& Gemini2_5Flash::outputConstraints() const {
    static const OutputConstraints outputs;
    return outputs;
}

PriceUsage Gemini2_5Flash::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

}  // namespace tolms::Tolms
