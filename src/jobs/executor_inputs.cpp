#include "jobs/executor_inputs.hpp"

namespace tamsel::jobs {

using Rule = generation::TolmsSpecification::Rule;

const generation::TolmsSpecification& specification(TabledExecutor executor) {
    static const generation::TolmsSpecification openAIText =
        generation::TolmsSpecification::textsAndImages(Rule::unlimited(), Rule::atMost(500));
    static const generation::TolmsSpecification openAIImage =
        generation::TolmsSpecification::textsAndImages(Rule::unlimited(), Rule::atMost(16));
    static const generation::TolmsSpecification openAIVideo =
        generation::TolmsSpecification::textsAndImages(Rule::unlimited(), Rule::atMost(1));
    switch (executor) {
        case TabledExecutor::openAIText:
            return openAIText;
        case TabledExecutor::openAIImage:
            return openAIImage;
        case TabledExecutor::openAIVideo:
            return openAIVideo;
    }
    return openAIText;
}

}  // namespace tamsel::jobs
