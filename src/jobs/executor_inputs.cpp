/*
 * Holds the table of accepted inputs for each tabled executor: texts without limit, and at most
 * 500, 16 or 1 images.
 */
#include "jobs/executor_inputs.hpp"

namespace tamsel::jobs {

using Rule = records::TolmsSpecification::Rule;

const records::TolmsSpecification& specification(TabledExecutor executor) {
    // Built once, on the first call, so the returned references stay valid for later callers.
    static const records::TolmsSpecification openAIText =
        records::TolmsSpecification::textsAndImages(Rule::unlimited(), Rule::atMost(500));
    static const records::TolmsSpecification openAIImage =
        records::TolmsSpecification::textsAndImages(Rule::unlimited(), Rule::atMost(16));
    static const records::TolmsSpecification openAIVideo =
        records::TolmsSpecification::textsAndImages(Rule::unlimited(), Rule::atMost(1));
    switch (executor) {
        case TabledExecutor::openAIText:
            return openAIText;
        case TabledExecutor::openAIImage:
            return openAIImage;
        case TabledExecutor::openAIVideo:
            return openAIVideo;
    }
    // Reached only by a value outside the enumerators.
    return openAIText;
}

}  // namespace tamsel::jobs
