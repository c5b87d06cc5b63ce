#include "records/generation_error.hpp"

#include <utility>

namespace tamsel::records {

GenerationError GenerationError::missingAuthenticator(std::string provider) {
    GenerationError error(Case::missingAuthenticator);
    error.provider_ = std::move(provider);
    return error;
}

GenerationError GenerationError::apiError(ErrorValue underlying, std::optional<std::int64_t> httpStatus,
                                          bool isRetryable) {
    GenerationError error(Case::apiError);
    error.underlying_ = std::move(underlying);
    error.httpStatus_ = httpStatus;
    error.isRetryable_ = isRetryable;
    return error;
}

GenerationError GenerationError::timeout(std::string provider) {
    GenerationError error(Case::timeout);
    error.provider_ = std::move(provider);
    return error;
}

GenerationError GenerationError::cancelled() {
    return GenerationError(Case::cancelled);
}

std::string GenerationError::message() const {
    switch (case_) {
        case Case::missingAuthenticator:
            return provider_ + " API key missing";
        case Case::apiError:
            return underlying_ ? underlying_->description : std::string();
        case Case::timeout:
            return provider_ + " request timed out";
        case Case::cancelled:
            return "Generation cancelled";
    }
    return {};
}

}  // namespace tamsel::records
