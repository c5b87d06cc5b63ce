/*
 * Steps the Lamport counter under its mutex, so writers sharing one clock never take the same
 * time.
 */
#include "replay/log_writers.hpp"

#include <algorithm>

namespace tamsel::replay {

std::uint64_t ReplayLamportClock::value() const {
    std::lock_guard lock(mutex_);
    return value_;
}

std::uint64_t ReplayLamportClock::tick() {
    std::lock_guard lock(mutex_);
    return ++value_;
}

std::uint64_t ReplayLamportClock::receive(std::uint64_t seen) {
    std::lock_guard lock(mutex_);
    // With the clock at 5, seeing 9 gives 10 and seeing 3 gives 6.
    value_ = std::max(value_, seen) + 1;
    return value_;
}

}  // namespace tamsel::replay
