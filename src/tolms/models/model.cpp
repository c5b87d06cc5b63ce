#include "tolms/models/model.hpp"

#include <cmath>
#include <limits>

#include "tolms/constraints/supported_methods.hpp"

namespace tolms {

std::vector<std::string> Model::aliases() const {
    return defaultAliases(id());
}

std::vector<std::string> Model::capabilities() const {
    std::vector<OutputKind> kinds;
    for (const OutputElement* element : outputConstraints().allElements()) {
        if (element->isText()) {
            kinds.push_back(OutputKind::text);
        } else if (element->isImage()) {
            kinds.push_back(OutputKind::image);
        } else if (element->isVideo()) {
            kinds.push_back(OutputKind::video);
        } else {
            kinds.push_back(OutputKind::audio);
        }
    }
    return tolms::capabilities(kinds, inputConstraints());
}

std::expected<InputBundle, PipelineError> Model::validate(const InputBundle& bundle) const {
    return validateInput(bundle, inputConstraints(), name());
}

std::optional<double> Model::requestedDuration(const GenerationOptions&) const {
    return std::nullopt;
}

std::optional<std::int64_t> wholeSeconds(std::optional<double> seconds) {
    if (!seconds || std::isnan(*seconds)) {
        return std::nullopt;
    }
    // 2^63 is exactly representable; every double below it truncates into range.
    constexpr double limit = 9223372036854775808.0;
    if (*seconds >= limit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (*seconds <= -limit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(*seconds);
}

PipelineStream generate(std::shared_ptr<const Model> model, const ModelRunner& provider, InputBundle input,
                        GenerationOptions options) {
    if (!provider.supports(*model)) {
        return PipelineStream::failed(PipelineError(PipelineError::ProviderNotSupported{provider.name()}));
    }
    return provider.generate(std::move(model), std::move(input), std::move(options));
}

}  // namespace tolms
