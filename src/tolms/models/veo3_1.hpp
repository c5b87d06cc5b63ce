#pragma once

// The Veo 3.1 video models, run on the Gemini API, Vertex AI and Wavespeed.
// They live in the facade's namespace, as tolms::Tolms::Veo3_1 and so on.

#include "tolms/models/model.hpp"

namespace tolms::Tolms {

class Veo3_1 final : public CatalogueModel<Veo3_1> {
public:
    Veo3_1();

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

class Veo3_1Fast final : public CatalogueModel<Veo3_1Fast> {
public:
    Veo3_1Fast();

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms::Tolms
