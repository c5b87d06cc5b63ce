#include "records/generation_status.hpp"

#include <cmath>

#include <fmt/format.h>

namespace tamsel::records {

GenerationStatusEvent GenerationStatusEvent::taskFailure(const GenerationContext& context, const std::string& message) {
    const ErrorValue underlying{message, "Task", -1};
    return GenerationStatusEvent{
        context.interactionId,
        context,
        records::GenerationEvent{
            records::GenerationEvent::GenerationFailed{GenerationError::apiError(underlying, std::nullopt, false)}},
        "Task failed: " + message,
    };
}

std::string formatElapsedTime(double seconds) {
    if (!std::isfinite(seconds)) {
        return "0.0s";
    }
    if (seconds < 60.0) {
        // fmt rounds the exact binary value like glibc's printf and ignores the C locale.
        return fmt::format("{:.1f}s", seconds);
    }
    // Computed in doubles so that no value can overflow an integer conversion.
    const double whole = std::trunc(seconds);
    const double minutes = std::trunc(whole / 60.0);
    const double rest = whole - 60.0 * minutes;
    return fmt::format("{:.0f}m {:.0f}s", minutes, rest);
}

}  // namespace tamsel::records
