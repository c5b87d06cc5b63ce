#include "tolms/models/gemini2_5_flash.hpp"

namespace tolms::Tolms {

// Still to be written: the accepted inputs and outputs (inputConstraints, outputConstraints), the
// usage estimate (estimatedUsage) and, in the header, each provider's request builder and rate
// card. Until then validation refuses every bundle, nothing is produced, the configurations name
// the remote models but build no requests, and no provider has a rate card.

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
