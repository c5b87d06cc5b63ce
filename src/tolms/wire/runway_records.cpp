#include "tolms/wire/runway_records.hpp"

#include <algorithm>

namespace tolms {

std::optional<std::string> RunwayTaskStatus::errorMessage() const {
    if (failure) {
        return failure;
    }
    return error ? error : failureCode;
}

std::optional<double> RunwayTaskStatus::progress() const {
    if (!reportedProgress) {
        return std::nullopt;
    }
    const double fraction = *reportedProgress > 1 ? *reportedProgress / 100 : *reportedProgress;
    return std::clamp(fraction, 0.0, 1.0);
}

}  // namespace tolms
