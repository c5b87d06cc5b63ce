#include "tolms/pipeline/pipeline_error.hpp"

#include <fmt/format.h>

namespace tolms {

namespace {

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace

std::string PipelineError::message() const {
    return std::visit(
        Overloaded{
            [](const InvalidInputFormat& e) {
                return fmt::format("Invalid input format: expected {}, received {}", e.expected, e.received);
            },
            [](const InputTooLarge& e) {
                return fmt::format("Input too large: {} bytes exceeds maximum of {} bytes", e.actual, e.maxBytes);
            },
            [](const MissingRequiredInput& e) { return "Missing required input: " + e.description; },
            [](const TooManyInputs& e) {
                return fmt::format("Too many inputs: {} exceeds maximum of {}", e.actual, e.max);
            },
            [](const TokenLimitExceeded& e) {
                return fmt::format("Token limit exceeded: {} tokens exceeds maximum of {}", e.estimated, e.maxTokens);
            },
            [](const OutputDecodingFailed& e) { return "Output decoding failed: " + e.reason; },
            [](const OutputEncodingFailed& e) { return "Output encoding failed: " + e.reason; },
            [](const ProviderNotSupported& e) { return "Provider not supported: " + e.provider; },
            [](const ModelNotSupported& e) { return "Model not supported: " + e.model; },
            [](const OperationNotSupported& e) { return "Operation not supported: " + e.operation; },
        },
        value_);
}

}  // namespace tolms
