#include "tolms/core/task_polling.hpp"

#include <cmath>
#include <limits>

namespace tolms {

PollSchedule PollSchedule::make(std::optional<double> timeout, double defaultTimeout, double pollingInterval,
                                double fallbackInterval) {
    PollSchedule schedule;
    schedule.timeout = timeout.value_or(defaultTimeout);
    // NaN is not above zero either.
    schedule.interval = pollingInterval > 0 ? pollingInterval : fallbackInterval;
    const double quotient = std::trunc(schedule.timeout / schedule.interval);
    // 2^63 is exactly representable as a double; anything at or beyond it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    if (std::isnan(quotient) || quotient <= 0) {
        schedule.maxAttempts = 0;
    } else if (quotient >= kLimit) {
        schedule.maxAttempts = std::numeric_limits<std::int64_t>::max();
    } else {
        schedule.maxAttempts = static_cast<std::int64_t>(quotient);
    }
    return schedule;
}

PipelineError pollTimedOut(double timeout) {
    return PipelineError(PipelineError::TaskTimeout{timeout});
}

}  // namespace tolms
