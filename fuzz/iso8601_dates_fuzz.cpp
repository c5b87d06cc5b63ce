// ISO 8601 date-times as files and provider answers carry them: any text is read or refused
// without harm, and a date that is read is written back as the same instant (as the same text
// when it was given in UTC).

#include <chrono>

#include "fuzz_support.hpp"
#include "platform/dates.hpp"

using namespace tamsel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace std::chrono;
    const auto text = fuzz::text(data, size);
    const auto parsed = platform::parseIso8601(text);
    if (!parsed) return 0;
    fuzz::check(text.size() == 20 || text.size() == 25, "a date read from text of another length");
    // Only instants that the system clock can hold can be written.
    if (*parsed < ceil<seconds>(system_clock::time_point::min()) ||
        *parsed > floor<seconds>(system_clock::time_point::max())) {
        return 0;
    }
    const auto written = platform::formatIso8601(system_clock::time_point(*parsed));
    fuzz::check(platform::parseIso8601(written) == parsed, "a written date reads as another instant");
    fuzz::check(!text.ends_with("Z") || written == text, "a UTC date does not write back as its own text");
    return 0;
}
