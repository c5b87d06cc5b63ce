/*
 * Gives each media kind one shared default-constructed value, built on the first call and returned
 * by reference for the rest of the program.
 */
#include "tolms/constraints/constraint_records.hpp"

namespace tolms {

// ---- TextConstraints ----

const TextConstraints& TextConstraints::none() {
    static const TextConstraints value{};
    return value;
}

// ---- ImageConstraints ----

const ImageConstraints& ImageConstraints::none() {
    // Not free of limits: the pixel bounds keep their defaults of 256 to 7680.
    static const ImageConstraints value{};
    return value;
}

// ---- VideoConstraints ----

const VideoConstraints& VideoConstraints::none() {
    static const VideoConstraints value{};
    return value;
}

// ---- AudioConstraints ----

const AudioConstraints& AudioConstraints::none() {
    static const AudioConstraints value{};
    return value;
}

}  // namespace tolms
