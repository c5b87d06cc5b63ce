#pragma once

#include <string>
#include <string_view>

namespace tamsel::canvas {

// The text without Unicode white space and line ends at either end.
std::string trimmedWhitespace(std::string_view text);

}  // namespace tamsel::canvas
