#include "tolms/models/gpt_image.hpp"

namespace tolms {

// What these models accept, produce and cost, and how each provider is called, is not described
// yet. Until it is, they accept no input combination (validation refuses every bundle), produce
// nothing, have no configuration or rate card on any provider and estimate no usage.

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
