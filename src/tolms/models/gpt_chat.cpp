#include "tolms/models/gpt_chat.hpp"

namespace tolms {

// What these models accept, produce and cost, and how each provider is called, is not described
// yet. Until it is, they accept no input combination (validation refuses every bundle), produce
// nothing, have no configuration or rate card on any provider and estimate no usage.

namespace {

// One store for both models: they accept the same inputs.
const InputConstraints& gptChatInputs() {
    static const InputConstraints inputs;
    return inputs;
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
    static const OutputConstraints outputs;
    return outputs;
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
    static const OutputConstraints outputs;
    return outputs;
}

PriceUsage GPT4oMini::estimatedUsage(const InputBundle&, const GenerationOptions&) const {
    return PriceUsage::empty();
}

}  // namespace tolms
