#include "tolms/models/gpt_image.hpp"

namespace tolms {

// Still to be written: the accepted inputs and outputs (inputConstraints, outputConstraints), the
// usage estimate (estimatedUsage) and, in the header, each provider's request builder and rate
// card. Until then validation refuses every bundle, nothing is produced, the configurations name
// the remote models but build no requests, and no provider has a rate card.

GPTImage1::GPTImage1()
    : CatalogueModel({.id = "gpt-image-1",
                      .name = "GPT Image 1",
                      .version = "1.0",
                      .modelIdentifier = "gpt-image-1",
                      .aliases = {"gpt-image-1", "gpt-image-1-0", "gptimage1"},
                      .compatibleProviders = {ProviderType::openai}}) {}

const InputConstraints& GPTImage1::inputConstraints() const {
    static const InputConstraints inputs;
    return inputs;
}

const OutputConstraints& GPTImage1::outputConstraints() const {
    static const OutputConstraints outputs;
    return outputs;
}

PriceUsage GPTImage1::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

GPTImage1_5::GPTImage1_5()
    : CatalogueModel({.id = "gpt-image-1.5",
                      .name = "GPT Image 1.5",
                      .version = "1.5",
                      .modelIdentifier = "gpt-image-1.5",
                      .aliases = {"gpt-image-1.5", "gpt-image-1-5", "gptimage1.5"},
                      .compatibleProviders = {ProviderType::openai}}) {}

const InputConstraints& GPTImage1_5::inputConstraints() const {
    static const InputConstraints inputs;
    return inputs;
}

const OutputConstraints& GPTImage1_5::outputConstraints() const {
    static const OutputConstraints outputs;
    return outputs;
}

PriceUsage GPTImage1_5::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

}  // namespace tolms
