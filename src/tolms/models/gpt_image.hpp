#pragma once

// The GPT Image models, run on OpenAI.

#include "tolms/models/model.hpp"

namespace tolms {

class GPTImage1 final : public CatalogueModel<GPTImage1> {
public:
    GPTImage1();

    // How each provider runs the model. Request builders and rate cards are not written yet.
    struct OpenAI : BodyRepresentationBase<OpenAI>, PendingRepresentation<OpenAI> {
        static std::string remoteModelId() { return "gpt-image-1"; }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

class GPTImage1_5 final : public CatalogueModel<GPTImage1_5> {
public:
    GPTImage1_5();

    // How each provider runs the model. Request builders and rate cards are not written yet.
    struct OpenAI : BodyRepresentationBase<OpenAI>, PendingRepresentation<OpenAI> {
        static std::string remoteModelId() { return "gpt-image-1.5"; }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
