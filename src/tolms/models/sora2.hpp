#pragma once

// The Sora 2 video models, run on OpenAI.

#include "tolms/models/model.hpp"

namespace tolms {

class Sora2 final : public CatalogueModel<Sora2> {
public:
    Sora2();

    // How each provider runs the model. Request builders and rate cards are not written yet.
    struct OpenAI : BodyRepresentationBase<OpenAI>, PendingRepresentation<OpenAI> {
        static std::string remoteModelId() { return "sora-2"; }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

class Sora2Pro final : public CatalogueModel<Sora2Pro> {
public:
    Sora2Pro();

    // How each provider runs the model. Request builders and rate cards are not written yet.
    struct OpenAI : BodyRepresentationBase<OpenAI>, PendingRepresentation<OpenAI> {
        static std::string remoteModelId() { return "sora-2-pro"; }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
