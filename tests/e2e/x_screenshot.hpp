#pragma once

// A picture of a window as the display shows it, taken from the X server: what a person sees, not
// what the application believes it drew.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tamsel::testing {

// Raises the X window, waits until two pictures of it in a row agree (the raise makes it draw
// again, and a frame may be half drawn) for at most `settle`, and writes the last as a PNG. Why
// not, when it could not.
std::optional<std::string> saveXWindowPicture(std::uint64_t xWindow, const std::filesystem::path& png,
                                              std::chrono::milliseconds settle);

}  // namespace tamsel::testing
