#pragma once

// The Nano Banana image models, run on the Gemini API, Vertex AI and Wavespeed.

#include "tolms/models/model.hpp"

namespace tolms {

class NanoBanana final : public CatalogueModel<NanoBanana> {
public:
    NanoBanana();

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

class NanoBananaPro final : public CatalogueModel<NanoBananaPro> {
public:
    NanoBananaPro();

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
