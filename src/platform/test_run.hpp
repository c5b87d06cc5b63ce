#pragma once

// Whether this process runs under the test runner. A test run keeps its keychain items apart from
// the user's and counts every service as having credentials, so tests never touch real keys.

#include <cstdlib>
#include <string_view>

namespace tamsel::platform {

// Set (to any value, even empty) by the test runner.
inline constexpr std::string_view kTestRunVariable = "TAMSEL_TEST_RUN";

inline bool isTestRun() {
    return std::getenv(kTestRunVariable.data()) != nullptr;
}

}  // namespace tamsel::platform
