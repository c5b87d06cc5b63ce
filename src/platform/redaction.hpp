#pragma once

// What every redactor of the application writes in place of what it found, whatever found it (the
// credentials one job learned, the prompts and paths kept from analytics).

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamsel::platform {

// The text with each span [begin, end) written as "<redacted>"; spans that overlap go as one.
std::string withSpansRedacted(std::string_view text, std::vector<std::pair<std::size_t, std::size_t>> spans);

}  // namespace tamsel::platform
