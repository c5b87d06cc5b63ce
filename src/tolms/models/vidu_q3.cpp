#include "tolms/models/vidu_q3.hpp"

namespace tolms {

// Still to be written: the accepted inputs and outputs (inputConstraints, outputConstraints), the
// usage estimate (estimatedUsage) and, in the header, each provider's request builder and rate
// card. Until then validation refuses every bundle, nothing is produced, the configurations name
// the remote models but build no requests, and no provider has a rate card.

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
