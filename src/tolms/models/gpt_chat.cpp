#include "tolms/models/gpt_chat.hpp"

namespace tolms {

// Still to be written: the accepted inputs and outputs (inputConstraints, outputConstraints), the
// usage estimate (estimatedUsage) and, in the header, each provider's request builder and rate
// card. Until then validation refuses every bundle, nothing is produced, the configurations name
// the remote models but build no requests, and no provider has a rate card.

namespace {

// One store for both models: they accept the same inputs.
const InputConstraints& gptChatInputs() {
    static const InputConstraints inputs;
    return inputs;
}

// And one for what they produce.
const OutputConstraints& gptChatOutputs() {
    static const OutputConstraints outputs;
    return outputs;
}

}  // namespace

GPT4o::GPT4o()
    : CatalogueModel({.id = "gpt-4o",
                      .name = "GPT-4o",
                      .version = "4.0",
                      .modelIdentifier = "gpt-4o",
                      .aliases = {"gpt-4o", "gpt4o"},
                      .compatibleProviders = {ProviderType::openai}}) {}

const InputConstraints& GPT4o::inputConstraints() const {
    return gptChatInputs();
}

const OutputConstraints& GPT4o::outputConstraints() const {
    return gptChatOutputs();
}

PriceUsage GPT4o::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

GPT4oMini::GPT4oMini()
    : CatalogueModel({.id = "gpt-4o-mini",
                      .name = "GPT-4o Mini",
                      .version = "4.0",
                      .modelIdentifier = "gpt-4o-mini",
                      .aliases = {"gpt-4o-mini", "gpt4o-mini", "gpt-mini"},
                      .compatibleProviders = {ProviderType::openai}}) {}

const InputConstraints& GPT4oMini::inputConstraints() const {
    return gptChatInputs();
}

const OutputConstraints& GPT4oMini::outputConstraints() const {
    return gptChatOutputs();
}

PriceUsage GPT4oMini::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

}  // namespace tolms
