#pragma once

// The error of the pipeline, its steps, the adapters and input validation: one value per kind of
// failure, each with the text the user sees.

#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

namespace tolms {

class PipelineError {
public:
    struct InvalidInputFormat {
        std::string expected;
        std::string received;
        friend bool operator==(const InvalidInputFormat&, const InvalidInputFormat&) = default;
    };
    struct InputTooLarge {
        std::int64_t maxBytes = 0;
        std::int64_t actual = 0;
        friend bool operator==(const InputTooLarge&, const InputTooLarge&) = default;
    };
    struct MissingRequiredInput {
        std::string description;
        friend bool operator==(const MissingRequiredInput&, const MissingRequiredInput&) = default;
    };
    struct TooManyInputs {
        std::int64_t max = 0;
        std::int64_t actual = 0;
        friend bool operator==(const TooManyInputs&, const TooManyInputs&) = default;
    };
    struct TokenLimitExceeded {
        std::int64_t maxTokens = 0;
        std::int64_t estimated = 0;
        friend bool operator==(const TokenLimitExceeded&, const TokenLimitExceeded&) = default;
    };
    struct OutputDecodingFailed {
        std::string reason;
        friend bool operator==(const OutputDecodingFailed&, const OutputDecodingFailed&) = default;
    };
    struct OutputEncodingFailed {
        std::string reason;
        friend bool operator==(const OutputEncodingFailed&, const OutputEncodingFailed&) = default;
    };
    struct ProviderNotSupported {
        std::string provider;
        friend bool operator==(const ProviderNotSupported&, const ProviderNotSupported&) = default;
    };
    struct ModelNotSupported {
        std::string model;
        friend bool operator==(const ModelNotSupported&, const ModelNotSupported&) = default;
    };
    struct OperationNotSupported {
        std::string operation;
        friend bool operator==(const OperationNotSupported&, const OperationNotSupported&) = default;
    };

    using Value = std::variant<InvalidInputFormat, InputTooLarge, MissingRequiredInput, TooManyInputs,
                               TokenLimitExceeded, OutputDecodingFailed, OutputEncodingFailed,
                               ProviderNotSupported, ModelNotSupported, OperationNotSupported>;

    template <class Case>
        requires std::is_constructible_v<Value, Case> && (!std::is_same_v<std::remove_cvref_t<Case>, PipelineError>)
    PipelineError(Case value) : value_(std::move(value)) {}  // NOLINT: each case converts

    const Value& value() const { return value_; }
    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&value_);
    }

    // The user-facing text, numbers in plain decimal.
    std::string message() const;
    std::string description() const { return message(); }

private:
    Value value_;
};

}  // namespace tolms
