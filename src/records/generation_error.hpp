#pragma once

// The error a job reports with its failure event; its text is what the placeholder shows.

#include <cstdint>
#include <optional>
#include <string>

#include "records/error_value.hpp"

namespace tamsel::records {

class GenerationError {
public:
    enum class Case { missingAuthenticator, apiError, timeout, cancelled };

    // `provider` is the service's display text, inserted as given.
    static GenerationError missingAuthenticator(std::string provider);
    static GenerationError apiError(ErrorValue underlying, std::optional<std::int64_t> httpStatus, bool isRetryable);
    static GenerationError timeout(std::string provider);
    static GenerationError cancelled();

    Case errorCase() const { return case_; }
    const std::string& provider() const { return provider_; }
    const std::optional<ErrorValue>& underlying() const { return underlying_; }
    const std::optional<std::int64_t>& httpStatus() const { return httpStatus_; }
    bool isRetryable() const { return isRetryable_; }

    // "OpenAI API key missing", "Runway request timed out", "Generation cancelled", or the
    // underlying error's own text.
    std::string message() const;

    // Whether the placeholder offers a retry: always after a time-out, as the provider decided for
    // an apiError, never for a missing key or a cancellation.
    bool offersRetry() const { return case_ == Case::timeout || (case_ == Case::apiError && isRetryable_); }

    friend bool operator==(const GenerationError&, const GenerationError&) = default;

private:
    explicit GenerationError(Case c) : case_(c) {}

    Case case_;
    std::string provider_;
    std::optional<ErrorValue> underlying_;
    std::optional<std::int64_t> httpStatus_;
    bool isRetryable_ = false;
};

}  // namespace tamsel::records
