#pragma once

// The GPT chat models, run on OpenAI.

#include "tolms/models/model.hpp"

namespace tolms {

class GPT4o final : public CatalogueModel<GPT4o> {
public:
    GPT4o();

    // How each provider runs the model. Request builders and rate cards are not written yet.
    struct OpenAI : BodyRepresentationBase<OpenAI>, PendingRepresentation<OpenAI> {
        static std::string remoteModelId() { return "gpt-4o"; }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

class GPT4oMini final : public CatalogueModel<GPT4oMini> {
public:
    GPT4oMini();

    // How each provider runs the model. Request builders and rate cards are not written yet.
    struct OpenAI : BodyRepresentationBase<OpenAI>, PendingRepresentation<OpenAI> {
        static std::string remoteModelId() { return "gpt-4o-mini"; }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
