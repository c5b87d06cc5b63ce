#pragma once

// A tiny run: the test command runs every bench once with TAMSEL_BENCH_TINY=1, on inputs small
// enough for a test run, so that a bench that no longer measures what it names fails there and
// not first on the day someone measures with it. Its figures say nothing; its failures do.

#include <cstdlib>
#include <string_view>

namespace tamsel::bench {

inline bool tinyRun() {
    static const bool tiny = [] {
        const char* value = std::getenv("TAMSEL_BENCH_TINY");
        return value != nullptr && *value != '\0' && std::string_view(value) != "0";
    }();
    return tiny;
}

// `full` in a measuring run, `tiny` in a tiny one.
template <class T>
T sized(T full, T tiny) {
    return tinyRun() ? tiny : full;
}

// The iterations a benchmark asks for: one in a tiny run.
inline int iterations(int full) {
    return tinyRun() ? 1 : full;
}

}  // namespace tamsel::bench
