#pragma once

// An error from elsewhere (a transfer, a decoder, a provider task) as the job errors carry it:
// only its description text is ever shown; domain and code say where it came from.

#include <cstdint>
#include <string>

namespace tamsel::records {

struct ErrorValue {
    std::string description;
    std::string domain;
    std::int64_t code = 0;

    friend bool operator==(const ErrorValue&, const ErrorValue&) = default;
};

}  // namespace tamsel::records
